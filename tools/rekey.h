#pragma once
#include <QByteArray>
#include <QString>

// Changes the password of an existing data.mdb and keeps every row. A link to the file is
// followed, as the program does: the file it names is changed, in that file's folder. The file
// is never half changed: a copy made beside it is rekeyed (SQLCipher's rekey, in its own
// transaction), checked with the new password, and then put in the file's place in one rename.
// The copy and the engine's files beside it are side files of the library's (sidefile.h): never
// written through a link or into anything but a file made for them. A file in use, or left with
// a journal by a program that was killed, is refused: close Melova first.
namespace rekey {

// Returns an empty text on success, else the Japanese reason. The passwords are the caller's
// to wipe; nothing here prints or keeps them.
QString changePassword(const QString& path, const QByteArray& oldPassword, const QByteArray& newPassword);

}  // namespace rekey
