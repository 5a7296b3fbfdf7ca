#include "playback/tracklist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

namespace playback {

using library::Stmt;

bool matchesWavPattern(const QString& name) { return name.endsWith(QLatin1String(".wav"), Qt::CaseSensitive); }

namespace {

QString whyNotListable(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("フォルダが指定されていません。");
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("フォルダが見つかりません。");
    if (!info.isDir()) return QStringLiteral("フォルダではありません。");
    if (!info.isReadable() || !QDir(path).isReadable()) return QStringLiteral("フォルダを読み取れません。");
    return {};
}

std::filesystem::path nativePath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The entry's name as text, or a null string when the name does not survive the trip
// through Unicode (it would be stored as another path).
QString nameOf(const std::filesystem::path& name) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(name.wstring());
#else
    const std::string& bytes = name.native();
    const QString text = QFile::decodeName(QByteArray::fromStdString(bytes));
    if (text.contains(QChar::ReplacementCharacter) || QFile::encodeName(text).toStdString() != bytes) return {};
    return text;
#endif
}

}  // namespace

BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders) {
    BuildResult result;
    library::Transaction transaction(db);
    try {
        db.execute(Stmt::trackdel);
        db.execute(Stmt::historydel);
        for (const QString& folder : markedFolders) {
            const QString reason = whyNotListable(folder);
            if (!reason.isEmpty()) {
                result.skipped.append({folder, reason});
                continue;
            }
            // Every file directly in the folder, hidden ones included; subfolders are not entered.
            std::error_code error;
            std::filesystem::directory_iterator it(nativePath(folder), error), end;
            for (; !error && it != end; it.increment(error)) {
                std::error_code typeError;
                if (!it->is_regular_file(typeError)) continue;
                const std::filesystem::path name = it->path().filename();
                const QString text = nameOf(name);
                if (text.isNull()) {
                    // Only names that could be ours count: ".wav" is plain ASCII at the end.
                    if (name.native().size() >= 4 &&
                        name.native().compare(name.native().size() - 4, 4, nativePath(QStringLiteral(".wav")).native()) == 0)
                        ++result.skippedFiles;
                    continue;
                }
                if (matchesWavPattern(text)) db.execute(Stmt::trackins, {folder + text});
            }
            if (error) result.skipped.append({folder, QStringLiteral("フォルダを読み取れません。")});
        }
    } catch (const library::LibraryError&) {
        // Keep what was stored before the failure, as if each insert had been committed alone.
        try {
            transaction.commit();
        } catch (const library::LibraryError&) {
        }
        throw;
    }
    transaction.commit();
    result.trackcursor = db.openRecordset(Stmt::tracksel);
    return result;
}

}  // namespace playback
