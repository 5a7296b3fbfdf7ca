#pragma once
#include <QString>
#include <stdexcept>
#include <string>

namespace library {

// A failure of the library file or of a statement. message() is the Japanese text shown to
// the user, naming the file, what was being done and the reason, in the user's words; what()
// adds the developer's detail (the statement's name, the engine's code).
class LibraryError : public std::runtime_error {
public:
    explicit LibraryError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    LibraryError(const QString& message, const std::string& detail)
        : std::runtime_error(message.toStdString() + " [" + detail + "]"), message_(message) {}
    const QString& message() const { return message_; }
    // The file did not open with the password: a wrong password, or a file not of this program.
    bool passwordRefused() const { return passwordRefused_; }
    LibraryError& markPasswordRefused() {
        passwordRefused_ = true;
        return *this;
    }

private:
    QString message_;
    bool passwordRefused_ = false;
};

}  // namespace library
