#include <QApplication>
#include <QDebug>
#include <QMessageBox>

#include "app/appidentity.h"
#include "app/datafile.h"
#include "app/quit_signals.h"
#include "app/startup.h"
#include "app/translations.h"
#include "widgets/fonts.h"
#include "widgets/notices.h"

int main(int argc, char** argv) {
    quitsignals::install();  // a signal from now on ends the program as its close box does
    QApplication app(argc, argv);
    quitsignals::install();
    setDesktopIdentity(app);
    // Every control's text in the program's Japanese font, at the desktop's size: one font for
    // the whole window rather than the desktop's Latin font with a Japanese one behind it for
    // every character it lacks (two font files read and held instead of one).
    QApplication::setFont(japaneseFont(QApplication::font().pointSizeF()));
    loadJapaneseTranslations(app);
    QString error;
    const QString databasePath = datafile::libraryPath(QCoreApplication::applicationDirPath(), &error);
    if (databasePath.isEmpty()) {
        qWarning().noquote() << error;  // also for a start from a terminal
        setWindowIcons(app);
        QMessageBox::critical(nullptr, messageTitle(), error);
        return 1;
    }
    return startMelova(app, databasePath);
}
