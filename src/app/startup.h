#pragma once
#include <QString>
#include <functional>
#include <future>
#include <memory>

#include "app/opened_library.h"

class QApplication;
class MainWindow;

// Opens data.mdb at databasePath with the password setting, held only while the file is keyed
// (see PasswordForKeying), and reads its folder table, on the calling thread, which may be
// another than the main one before the application object exists: it makes no Qt object (Qt
// would take that thread for its main one). Throws library::LibraryError; a wrong password's
// message says which password was tried.
OpenedLibrary openLibraryNow(const QString& databasePath);

// The same on a thread of its own: keying the file is slow by design (key derivation), so it
// runs beside the window's construction. Needs no application object. get() throws what
// opening throws (library::LibraryError).
std::future<OpenedLibrary> openLibraryAside(const QString& databasePath);

// The program: opens data.mdb at databasePath, shows the main window and runs until it is
// closed or told to end (SIGTERM, SIGINT, SIGHUP). Returns the exit code (1 when data.mdb
// cannot be used). With quitWhenShown the event loop ends as soon as the window has been
// shown (for timing start-up); whenShown, if given, runs once the window is shown.
int startMelova(QApplication& app, const QString& databasePath, bool quitWhenShown = false,
                const std::function<void(MainWindow&)>& whenShown = {});
// The same with the opening already under way (openLibraryAside(databasePath)).
int startMelova(QApplication& app, const QString& databasePath, std::future<OpenedLibrary> opening,
                bool quitWhenShown = false, const std::function<void(MainWindow&)>& whenShown = {});
