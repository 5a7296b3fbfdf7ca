#pragma once
#include <QByteArray>
#include <QString>

// The password of data.mdb: what the setting MELOVA_DB_PASSWORD holds, byte for byte, or the
// shipped default. The key is derived from the password's bytes as they were given: bytes that
// are not UTF-8 text are carried through the program's QString texts each as one code unit of
// their own (U+DC80..U+DCFF, which no UTF-8 text decodes to) and given back unchanged.
namespace library {

// The setting, or the shipped default when it is missing or empty.
QString passwordSetting();
// What the user should know about the setting, for the terminal: it is set but empty, and the
// default is used. Empty when there is nothing to say.
QString passwordSettingNote();

// Bytes to text and back, exactly (see above).
QString passwordFromBytes(const QByteArray& bytes);
QByteArray passwordBytes(const QString& password);

}  // namespace library
