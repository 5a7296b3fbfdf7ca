// The real start-up of the main window over a given data.mdb; quits as soon as the window
// has been shown and painted once. Used to time start-up as a whole process.
//   bench_startup_probe PATH/data.mdb
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "app/form1.h"
#include "app/notices.h"
#include "audio/sdl_waveplayer.h"
#include "library/librarydb.h"
#include "playback/trackchoice.h"

namespace {
// With BENCH_PHASES set, prints the time since process start at each phase (stderr).
QElapsedTimer sinceStart;
void phase(const char* name) {
    if (qEnvironmentVariableIsSet("BENCH_PHASES")) fprintf(stderr, "%-12s %6.2f ms\n", name, sinceStart.nsecsElapsed() / 1e6);
}
}  // namespace

int main(int argc, char** argv) {
    sinceStart.start();
    QApplication app(argc, argv);
    phase("qapp");
    audio::SdlWavePlayer player;
    playback::TimeMixedRandom random;
    Notices notices;
    Form1::Services services;
    services.databasePath = app.arguments().value(1);
    services.connect = library::connectString(library::passwordSetting());
    services.player = &player;
    services.random = &random;
    services.notices = &notices;
    phase("player");
    Form1 window(services);
    phase("form1");
    QString error;
    if (!window.load(&error)) return 1;
    phase("load");
    window.show();
    phase("show");
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
