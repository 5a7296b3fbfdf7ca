// The real start-up of the main window over a given data.mdb; quits as soon as the window
// has been shown and painted once. Used to time start-up as a whole process.
//   bench_startup_probe PATH/data.mdb
#include <QApplication>
#include <QTimer>

#include "app/form1.h"
#include "app/notices.h"
#include "audio/sdl_waveplayer.h"
#include "library/librarydb.h"
#include "playback/trackchoice.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    audio::SdlWavePlayer player;
    playback::TimeMixedRandom random;
    Notices notices;
    Form1::Services services;
    services.databasePath = app.arguments().value(1);
    services.connect = library::connectString(library::passwordSetting());
    services.player = &player;
    services.random = &random;
    services.notices = &notices;
    Form1 window(services);
    QString error;
    if (!window.load(&error)) return 1;
    window.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
