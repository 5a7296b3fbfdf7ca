#include <QApplication>
#include <QDebug>
#include <QMessageBox>

#include "app/appidentity.h"
#include "app/datafile.h"
#include "app/notices.h"
#include "app/startup.h"
#include "app/translations.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setDesktopIdentity(app);
    loadJapaneseTranslations(app);
    QString error;
    const QString databasePath = datafile::libraryPath(QCoreApplication::applicationDirPath(), &error);
    if (databasePath.isEmpty()) {
        qWarning().noquote() << error;  // also for a start from a terminal
        QMessageBox::critical(nullptr, messageTitle(), error);
        return 1;
    }
    return startMelova(app, databasePath);
}
