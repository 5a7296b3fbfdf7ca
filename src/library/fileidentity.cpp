#include "library/fileidentity.h"

#include <QFile>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace library {

QString FileIdentity::toText() const { return known ? QStringLiteral("%1:%2").arg(device).arg(file) : QString(); }

FileIdentity FileIdentity::fromText(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    FileIdentity id;
    if (parts.size() != 2) return id;
    bool deviceOk = false, fileOk = false;
    id.device = parts[0].toULongLong(&deviceOk);
    id.file = parts[1].toULongLong(&fileOk);
    id.known = deviceOk && fileOk;
    if (!id.known) id = FileIdentity{};
    return id;
}

FileIdentity identityOf(const QString& path) {
    FileIdentity id;
#ifdef Q_OS_WIN
    // Opened for nothing but its attributes, sharing everything: no other program is hindered.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        id.device = info.dwVolumeSerialNumber;
        id.file = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.known = true;
    }
    CloseHandle(h);
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.file = static_cast<std::uint64_t>(st.st_ino);
    id.known = true;
#endif
    return id;
}

}  // namespace library
