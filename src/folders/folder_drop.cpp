#include "folders/folder_drop.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

QStringList droppedFolders(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    QStringList folders;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) return {};
        const QFileInfo info(url.toLocalFile());
        if (!info.exists()) return {};
        const QString folder = QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
        if (!folders.contains(folder)) folders << folder;
    }
    return folders;
}

QString tooManyFoldersText(int count) {
    return QStringLiteral(
               "一度に登録できるフォルダは一つです（ドロップされたフォルダは %1 個）。一つずつドロップしてください。")
        .arg(count);
}
