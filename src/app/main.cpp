#include <QApplication>
#include <QDir>

#include "app/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return startMelova(app, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data.mdb")));
}
