// The program's own start-up over a given data.mdb; quits as soon as the window is shown.
// Used to time start-up as a whole process.
//   bench_startup_probe PATH/data.mdb
#include <QApplication>

#include "app/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return startMelova(app, app.arguments().value(1), true);
}
