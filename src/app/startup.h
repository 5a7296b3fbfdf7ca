#pragma once
#include <QString>
#include <functional>

class QApplication;
class Form1;

// The program: opens data.mdb at databasePath, shows the main window and runs until it is
// closed or told to end (SIGTERM, SIGINT, SIGHUP). Returns the exit code (1 when data.mdb
// cannot be used). With quitWhenShown the event loop ends as soon as the window has been
// shown (for timing start-up); whenShown, if given, runs once the window is shown.
int startMelova(QApplication& app, const QString& databasePath, bool quitWhenShown = false,
                const std::function<void(Form1&)>& whenShown = {});
