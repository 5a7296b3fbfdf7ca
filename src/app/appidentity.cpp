#include "app/appidentity.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#ifndef MELOVA_APP_ID
#define MELOVA_APP_ID "io.github.melova.Melova"
#endif

const char* desktopEntryName() { return MELOVA_APP_ID; }

void setDesktopIdentity(QGuiApplication&) {
    QCoreApplication::setApplicationName(QStringLiteral("melova"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopEntryName()));
}

void setWindowIcons(QGuiApplication& app) {
    Q_INIT_RESOURCE(icons);  // the icons live in a static library: link them in by name
    // The sizes window managers draw from the window itself (title bars, task bars). Larger
    // ones come from the installed icon theme through the desktop entry: every size given here
    // is held decoded and copied into the window's icon property, 0.3 MB for 256 px alone.
    //
    // Each is read by Qt's built-in PNG decoder alone: a reader left to find the format itself
    // asks every image plugin first, which loads them and the libraries behind them (libjpeg
    // among them) for the life of the process.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QImageReader reader(QStringLiteral(":/icons/melova-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    app.setWindowIcon(icon);
}
