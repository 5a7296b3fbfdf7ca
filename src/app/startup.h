#pragma once
#include <QString>

class QApplication;

// The program: opens data.mdb at databasePath, shows the main window and runs until it is
// closed. Returns the exit code (1 when data.mdb cannot be used). With quitWhenShown the
// event loop ends as soon as the window has been shown (for timing start-up).
int startMelova(QApplication& app, const QString& databasePath, bool quitWhenShown = false);
