// Makes a fresh, empty data.mdb keyed with the password setting. Never overwrites a file.
#include <QCoreApplication>
#include <QTextStream>

#include "library/librarydb.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: makedb PATH/data.mdb\n";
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
