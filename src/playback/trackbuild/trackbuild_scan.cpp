#include "playback/trackbuild/trackbuild_scan.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <system_error>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace playback {

namespace {

#ifdef Q_OS_WIN
constexpr NativeName kPattern = L".wav";
#else
constexpr NativeName kPattern = ".wav";
#endif

bool nameMatches(NativeName name) {
    return name.size() >= kPattern.size() && name.substr(name.size() - kPattern.size()) == kPattern;
}

// The pattern's letters in another case: a name the rule leaves out that the user may take
// for one of ours.
bool matchesInOtherCase(NativeName name) {
    if (name.size() < kPattern.size()) return false;
    const NativeName end = name.substr(name.size() - kPattern.size());
    for (std::size_t i = 0; i < kPattern.size(); ++i) {
        const NativeChar c = end[i];
        const NativeChar lower = c >= 'A' && c <= 'Z' ? static_cast<NativeChar>(c - 'A' + 'a') : c;
        if (lower != kPattern[i]) return false;
    }
    return true;
}

#ifndef Q_OS_WIN

// Strict UTF-8: what decodes to text and encodes back to the very same bytes.
bool validUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned low = 0x80, high = 0xbf;  // the allowed range of the second byte
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0) low = 0xa0;   // no overlong forms
            if (c == 0xed) high = 0x9f;  // no surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;  // nothing above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= more) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int k = 2; k <= more; ++k)
            if ((p[k] & 0xc0) != 0x80) return false;
        p += more + 1;
    }
    return true;
}

EntryType typeFromMode(mode_t mode) { return S_ISREG(mode) ? EntryType::Regular : EntryType::Other; }

class PosixFolderSource : public FolderSource {
public:
    ~PosixFolderSource() override { close(); }

    int open(const QString& folder) override {
        close();
        dir_ = opendir(QFile::encodeName(folder).constData());
        error_ = dir_ ? 0 : errno;
        return error_;
    }

    bool next(FolderEntry& entry) override {
        if (!dir_) return false;
        errno = 0;
        const dirent* e = readdir(dir_);
        if (!e) {
            error_ = errno;
            return false;
        }
        entry.name = NativeName(e->d_name);
        switch (e->d_type) {
            case DT_REG:
                entry.type = EntryType::Regular;
                break;
            case DT_UNKNOWN:
            case DT_LNK:  // a link is what it points to
                entry.type = EntryType::Unknown;
                break;
            default:
                entry.type = EntryType::Other;
        }
        return true;
    }

    int error() const override { return error_; }

    EntryType typeOf(const FolderEntry& entry, int* errorNumber) override {
        struct stat st {};
        // The name is looked up in the open folder itself: one call, no path to resolve again.
        if (fstatat(dirfd(dir_), std::string(entry.name).c_str(), &st, 0) != 0) {
            *errorNumber = errno;
            return EntryType::Unknown;
        }
        return typeFromMode(st.st_mode);
    }

private:
    void close() {
        if (dir_) closedir(dir_);
        dir_ = nullptr;
    }
    DIR* dir_ = nullptr;
    int error_ = 0;
};

#else

int errnoOf(const std::error_code& ec) {
    const std::error_condition generic = ec.default_error_condition();
    return generic.category() == std::generic_category() ? generic.value() : EIO;
}

class WindowsFolderSource : public FolderSource {
public:
    int open(const QString& folder) override {
        std::error_code ec;
        it_ = std::filesystem::directory_iterator(std::filesystem::path(folder.toStdWString()), ec);
        first_ = true;
        error_ = ec ? errnoOf(ec) : 0;
        return error_;
    }

    bool next(FolderEntry& entry) override {
        if (error_) return false;
        std::error_code ec;
        if (!first_) it_.increment(ec);
        first_ = false;
        if (ec) {
            error_ = errnoOf(ec);
            return false;
        }
        if (it_ == std::filesystem::directory_iterator()) return false;
        name_ = it_->path().filename().native();
        entry.name = name_;
        // The listing already carries every entry's attributes: asking costs no call.
        std::error_code typeError;
        entry.type = it_->is_symlink(typeError)        ? EntryType::Unknown
                     : it_->is_regular_file(typeError) ? EntryType::Regular
                                                       : EntryType::Other;
        return true;
    }

    int error() const override { return error_; }

    EntryType typeOf(const FolderEntry&, int* errorNumber) override {
        std::error_code ec;
        const bool regular = it_->is_regular_file(ec);
        if (ec) {
            *errorNumber = errnoOf(ec);
            return EntryType::Unknown;
        }
        return regular ? EntryType::Regular : EntryType::Other;
    }

private:
    std::filesystem::directory_iterator it_;
    std::wstring name_;
    bool first_ = true;
    int error_ = 0;
};

#endif

bool cannotReach(int errorNumber) { return errorNumber == EACCES || errorNumber == EPERM; }

}  // namespace

std::unique_ptr<FolderSource> systemFolderSource() {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsFolderSource>();
#else
    return std::make_unique<PosixFolderSource>();
#endif
}

QString folderReason(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
            return QStringLiteral("フォルダが見つかりません。");
        case ENOTDIR:
            return QStringLiteral("フォルダではありません。");
        case EACCES:
        case EPERM:
            return QStringLiteral("フォルダを読み取れません（アクセスが拒否されました）。");
        case ELOOP:
            return QStringLiteral("フォルダを開けません（リンクが循環しています）。");
        case ENAMETOOLONG:
            return QStringLiteral("フォルダを開けません（パスが長すぎます）。");
        case EIO:
            return QStringLiteral("フォルダを読み取れません（読み取りエラー）。");
#ifdef ETIMEDOUT
        case ETIMEDOUT:
#endif
#ifdef ENOTCONN
        case ENOTCONN:
#endif
#ifdef ESTALE
        case ESTALE:
#endif
#ifdef EHOSTDOWN
        case EHOSTDOWN:
#endif
            return QStringLiteral("フォルダを読み取れません（接続が切れています）。");
        default:
            return QStringLiteral("フォルダを読み取れません（エラー %1: %2）。")
                .arg(errorNumber)
                .arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
}

FolderScan scanFolder(FolderSource& source, const QString& folder,
                      const std::function<bool(std::string_view utf8Name)>& found,
                      const std::function<bool()>& stopped) {
    FolderScan scan;
    if (folder.isEmpty()) {
        scan.reason = QStringLiteral("フォルダが指定されていません。");
        return scan;
    }
    if (const int e = source.open(folder)) {
        scan.reason = folderReason(e);
        return scan;
    }
    bool reached = false;  // a name in the folder has been looked up: its files can be reached
    FolderEntry entry;
    while (!(stopped && stopped()) && source.next(entry)) {
        if (!nameMatches(entry.name)) {
            if (matchesInOtherCase(entry.name)) ++scan.otherCase;
            continue;
        }
        EntryType type = entry.type;
        if (type == EntryType::Unknown || !reached) {
            int e = 0;
            const EntryType asked = source.typeOf(entry, &e);
            if (e == 0) {
                reached = true;
                type = asked;
            } else if (cannotReach(e)) {
                scan.reason = QStringLiteral("フォルダの中のファイルを開けません（アクセスが拒否されました）。");
                return scan;
            } else {
                continue;  // gone since it was listed, or a broken link: not a file to play
            }
        }
        if (type != EntryType::Regular) continue;
#ifdef Q_OS_WIN
        const QString text = QString::fromStdWString(std::wstring(entry.name));
        const QByteArray utf8 = text.toUtf8();
        if (QString::fromUtf8(utf8) != text) {  // a lone surrogate: not text
            ++scan.undecodable;
            continue;
        }
        if (!found(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) return scan;
#else
        if (!validUtf8(entry.name)) {
            // It would be stored as another name, and the file could not be opened by it.
            ++scan.undecodable;
            continue;
        }
        if (!found(entry.name)) return scan;
#endif
    }
    if (source.error()) scan.reason = folderReason(source.error());
    return scan;
}

}  // namespace playback
