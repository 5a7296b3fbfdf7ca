// Makes a fresh, empty data.mdb keyed with the password setting, or changes the password of
// an existing one. Never overwrites a file with a fresh one.
//
//   makedb PATH           a fresh file, keyed with MELOVA_DB_PASSWORD (or the shipped default)
//   makedb --rekey PATH   a new password for the file at PATH, its rows kept
//
// The passwords of --rekey come from MELOVA_DB_OLD_PASSWORD and MELOVA_DB_NEW_PASSWORD, or are
// asked for on the terminal without echo; never from the command line, where other users of
// the machine could read them.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>

#include "library/cipher.h"
#include "library/librarydb.h"
#include "tools/rekey.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

const char* kUsage =
    "usage: makedb PATH/data.mdb          make a fresh file (MELOVA_DB_PASSWORD, or the default)\n"
    "       makedb --rekey PATH/data.mdb  change its password (MELOVA_DB_OLD_PASSWORD and\n"
    "                                     MELOVA_DB_NEW_PASSWORD, or asked for on the terminal)\n"
    "Passwords are never taken from the command line.\n";

// One line from the terminal with the echo off; false when there is no terminal.
bool askSecret(const char* prompt, QByteArray* out) {
#if defined(Q_OS_UNIX)
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) return false;
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, prompt, std::strlen(prompt));
    out->clear();
    char c = 0;
    while (::read(tty, &c, 1) == 1 && c != '\n') out->append(c);
    if (isTerminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    return isTerminal;
#else
    (void)prompt;
    (void)out;
    return false;
#endif
}

int changePassword(const QString& path, QTextStream& err) {
    QByteArray oldPassword = qgetenv("MELOVA_DB_OLD_PASSWORD");
    QByteArray newPassword = qgetenv("MELOVA_DB_NEW_PASSWORD");
    if (!qEnvironmentVariableIsSet("MELOVA_DB_OLD_PASSWORD")) {
        // Enter alone, or no terminal: the password the program uses now.
        if (!askSecret("今のパスワード（Enter だけなら今の設定）/ current password (Enter: the current setting): ",
                       &oldPassword) ||
            oldPassword.isEmpty())
            oldPassword = library::passwordBytes(library::passwordSetting());  // its bytes, as the program keys
    }
    if (!qEnvironmentVariableIsSet("MELOVA_DB_NEW_PASSWORD")) {
        QByteArray again;
        if (!askSecret("新しいパスワード / new password: ", &newPassword) || !askSecret("もう一度 / again: ", &again)) {
            err << "新しいパスワードがありません。MELOVA_DB_NEW_PASSWORD を設定するか、端末から実行してください。"
                   " / No new password: set MELOVA_DB_NEW_PASSWORD or run this from a terminal.\n";
            return 2;
        }
        const bool same = again == newPassword;
        library::cipher::wipe(again);
        if (!same) {
            library::cipher::wipe(newPassword);
            library::cipher::wipe(oldPassword);
            err << "二つのパスワードが違います。何も変えていません。 / The two passwords differ; nothing changed.\n";
            return 2;
        }
    }
    const QString why = rekey::changePassword(path, oldPassword, newPassword);
    library::cipher::wipe(oldPassword);
    library::cipher::wipe(newPassword);
    if (!why.isEmpty()) {
        err << why << "\n";
        return 1;
    }
    QTextStream(stdout) << "パスワードを変えました / password changed: " << path << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--rekey")) return changePassword(args[2], err);
    if (args.size() != 2 || args[1].startsWith(QLatin1String("--"))) {
        err << kUsage;
        return 2;
    }
    try {
        library::createDatabase(args[1], library::passwordSetting());
    } catch (const library::LibraryError& e) {
        err << e.message() << "\n";
        return 1;
    }
    QTextStream(stdout) << "created " << args[1] << "\n";
    return 0;
}
