#include "app/appidentity.h"

#include <QGuiApplication>
#include <QIcon>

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
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/melova-%1.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);
}
