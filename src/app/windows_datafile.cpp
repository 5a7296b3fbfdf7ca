#include "app/windows_datafile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <shlobj.h>
#include <windows.h>
#endif

namespace windowsdata {

bool folderWritable(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return false;
    // Named after the list, so that a file left by a power cut tells whose it is.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("data.mdb.write-test.XXXXXX")));
    return probe.open();  // removed when probe goes
}

QString roamingFolder() {
    // %APPDATA% as the user's environment has it (what a user reads in Explorer's address bar);
    // the system's own answer where the variable is missing.
    QString folder = qEnvironmentVariable("APPDATA");
#ifdef Q_OS_WIN
    if (folder.isEmpty()) {
        PWSTR path = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path)))
            folder = QString::fromWCharArray(path);
        CoTaskMemFree(path);
    }
#endif
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(QDir::cleanPath(folder));
}

QString userLibraryPath() {
    const QString roaming = roamingFolder();
    if (roaming.isEmpty()) return QString();
    return QDir::toNativeSeparators(QDir(roaming).filePath(QStringLiteral("Melova/data.mdb")));
}

}  // namespace windowsdata
