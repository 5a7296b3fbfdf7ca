#include "app/datafile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include "app/windows_datafile.h"
#else
#include <sys/stat.h>

#include <cerrno>
#endif

#ifndef MELOVA_DATA_FROM_BIN
#define MELOVA_DATA_FROM_BIN "../share"  // the install layout's data folder, seen from the program's
#endif

namespace datafile {

namespace {

const QString kFileName = QStringLiteral("data.mdb");
// Never data.mdb: installed with the prefix ~/.local the template's folder is the user's own.
const QString kTemplateName = QStringLiteral("template.mdb");

QString shown(const QString& path) { return QDir::toNativeSeparators(QDir::cleanPath(path)); }

// A dangling link counts as present: it is the user's, and opening it reports it. So does a
// name the system cannot look at (a share that does not answer): the file may well be there,
// and is never to be made anew over it.
bool present(const QString& path) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
#else
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
#endif
}

// Why the folder cannot be made: what stands on the way there, named, or empty when nothing
// can be said but that it cannot.
QString onTheWay(const QString& folder) {
    QString at = QDir::cleanPath(folder);
    for (;;) {
        const QFileInfo info(at);
        if (info.isSymLink() && !info.exists())
            return QStringLiteral("「%1」はリンクですが、その指す先の「%2」がありません。")
                .arg(shown(at), shown(info.symLinkTarget()));
        if (info.exists() && !info.isDir()) return QStringLiteral("「%1」はフォルダではありません。").arg(shown(at));
        if (info.exists())
            return info.isWritable() ? QString() : QStringLiteral("フォルダ「%1」に書き込めません。").arg(shown(at));
#ifndef Q_OS_WIN
        struct stat st {};
        if (::lstat(QFile::encodeName(at).constData(), &st) != 0 && errno != ENOENT && errno != ENOTDIR)
            return QStringLiteral(
                       "「%1」から応答がありません（%2）。ネットワークの共有やディスクがつながっているか確かめて"
                       "から、起動し直してください。")
                .arg(shown(at), qt_error_string(errno));
#endif
        const QString up = QFileInfo(at).path();
        if (up == at) return QString();
        at = up;
    }
}

// Copies the template to target through a temporary file in the same folder, so a half-made
// file never carries the name and a file that appears meanwhile is not replaced.
bool copyTemplate(const QString& source, const QString& target, QString* reason) {
    QFile in(source);
    const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    if (!in.isOpen() || in.error() != QFileDevice::NoError) {
        *reason = QStringLiteral("元になるファイル「%1」を読めません。").arg(shown(source));
        return false;
    }
    QTemporaryFile out(target + QStringLiteral(".XXXXXX"));
    if (out.open() && out.write(bytes) == bytes.size() && out.flush() && out.rename(target)) {
        out.setAutoRemove(false);
        return true;
    }
    if (present(target)) return true;  // another start made it meanwhile: that one is kept
    *reason = QStringLiteral("フォルダ「%1」に書き込めません。").arg(shown(QFileInfo(target).absolutePath()));
    return false;
}

}  // namespace

QString programFolderEarly() {
#ifdef Q_OS_LINUX
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
#else
    return QString();
#endif
}

QString userLibraryPath() {
#ifdef Q_OS_WIN
    return windowsdata::userLibraryPath();  // %APPDATA%\Melova\data.mdb
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("melova/") + kFileName);
#endif
}

QString templatePath(const QString& appDir) {
    const QDir dir(appDir);
#ifdef Q_OS_WIN
    // The file beside a program whose folder the user cannot write (see libraryPath).
    const QString beside = dir.filePath(kFileName);
    if (QFileInfo(beside).isFile()) return beside;
#endif
    const QString installed =
        QDir::cleanPath(dir.filePath(QStringLiteral(MELOVA_DATA_FROM_BIN "/melova/") + kTemplateName));
    const QString buildTree = QDir::cleanPath(dir.filePath(QStringLiteral("share/melova/") + kTemplateName));
    for (const QString& p : {installed, buildTree})
        if (QFileInfo(p).isFile()) return p;
    return installed;
}

QString libraryPath(const QString& appDir, QString* error) {
    const QString portable = QDir(appDir).filePath(kFileName);
#ifdef Q_OS_WIN
    // Under Program Files, say, the file beside the program is only the template of the user's.
    if (present(portable) && windowsdata::folderWritable(appDir)) return portable;
#else
    if (present(portable)) return portable;
#endif

    const QString user = userLibraryPath();
    if (present(user)) return user;

    const auto fail = [&](const QString& reason) {
        if (error) *error = QStringLiteral("データベースファイル「%1」を作れません。\n%2").arg(shown(user), reason);
        return QString();
    };
    const QString source = templatePath(appDir);
    if (!QFileInfo(source).isFile())
        return fail(QStringLiteral("元になるファイル「%1」が見つかりません。").arg(shown(source)));
    const QString folder = QFileInfo(user).absolutePath();
    if (!QDir().mkpath(folder)) {
        const QString why = onTheWay(folder);
        return fail(QStringLiteral("フォルダ「%1」を作れません。").arg(shown(folder)) +
                    (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
    }
    QString reason;
    if (!copyTemplate(source, user, &reason)) return fail(reason);
    return user;
}

}  // namespace datafile
