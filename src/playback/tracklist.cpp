#include "playback/tracklist.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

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

// A name that does not survive the trip through Unicode would be stored as another path.
bool nameIsIntact(const QString& name) {
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    return true;
#else
    return !name.contains(QChar::ReplacementCharacter) && QFile::decodeName(QFile::encodeName(name)) == name;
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
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                it.next();
                const QString name = it.fileName();
                if (!matchesWavPattern(name)) continue;
                if (!nameIsIntact(name)) {
                    ++result.skippedFiles;
                    continue;
                }
                db.execute(Stmt::trackins, {folder + name});
            }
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
