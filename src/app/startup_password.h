#pragma once
#include <QByteArray>
#include <QString>

// The password setting (library/password.h) for one keying of data.mdb: held only while the
// file is keyed, as the bytes that key it, and never as text of the program's (a QString's
// buffer is freed without being cleared). Made, used and ended on the thread that keys the file.
class PasswordForKeying {
public:
    PasswordForKeying();  // reads the setting now
    ~PasswordForKeying();
    PasswordForKeying(const PasswordForKeying&) = delete;
    PasswordForKeying& operator=(const PasswordForKeying&) = delete;

    const QByteArray& bytes() const { return bytes_; }
    // Which password was tried, in the words of a message; never the password itself.
    QString tried() const;

private:
    enum class Source { setting, unset, empty };
    QByteArray bytes_;
    Source source_ = Source::unset;
};

// Turns core dumps off for the process: a core would hold the password while the file is being
// keyed, and the file's key for as long as it is open. The first thing main() does.
void keepSecretsOutOfCoreDumps();
