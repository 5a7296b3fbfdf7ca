#include "app/startup.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QTimer>
#include <future>
#include <memory>

#include "app/appidentity.h"
#include "app/main_window.h"
#include "app/quit_signals.h"
#include "app/startup_drawn.h"
#include "app/startup_notes.h"
#include "app/startup_password.h"
#ifdef MELOVA_MPRIS
#include "desktop/mpris.h"
#include "app/main_window_controls.h"
#endif
#include "audio/player_choice.h"
#include "folders/folderlist.h"
#include "folders/registration_dialog.h"
#include "library/librarydb.h"
#include "playback/trackchoice.h"
#include "widgets/notices.h"

OpenedLibrary openLibraryNow(const QString& databasePath) {
    OpenedLibrary opened;
    {
        const PasswordForKeying password;
        try {
            opened.db = library::LibraryDb::openWithPasswordBytes(databasePath, password.bytes());
        } catch (const library::LibraryError& e) {
            if (!e.passwordRefused()) throw;
            throw library::LibraryError(e.message() + QLatin1Char('\n') + password.tried());
        }
    }
    opened.folders = folders::readFolders(*opened.db);
    return opened;
}

std::future<OpenedLibrary> openLibraryAside(const QString& databasePath) {
    return std::async(std::launch::async, [databasePath] { return openLibraryNow(databasePath); });
}

int startMelova(QApplication& app, const QString& databasePath, bool quitWhenShown,
                const std::function<void(MainWindow&)>& whenShown) {
    return startMelova(app, databasePath, openLibraryAside(databasePath), quitWhenShown, whenShown);
}

int startMelova(QApplication& app, const QString& databasePath, std::future<OpenedLibrary> opening, bool quitWhenShown,
                const std::function<void(MainWindow&)>& whenShown) {
    // Before the player: the audio library leaves handlers alone that are already there.
    // Until the window is shown a signal ends whatever loop runs (an error box's).
    quitsignals::install();
    MainWindow* shown = nullptr;
    quitsignals::setAction([&shown] {
        if (shown)
            shown->endProgram();
        else
            QCoreApplication::exit(0);
    });
    const std::unique_ptr<audio::Player> player = audio::makePlayer();
    playback::SeededRandom random;
    Notices notices;
    MainWindow::Services services;
    services.databasePath = databasePath;
    // The window takes the library at its place in the start-up sequence, and the folder
    // list read with it for its first fill.
    QString note;  // told once the window is on the screen
    services.openLibrary = [&opening, &note, &databasePath] {
        OpenedLibrary opened = opening.get();
        note = setAsideJournalNote(databasePath, opened.db->setAsideJournal());
        return opened;
    };
    services.player = player.get();
    services.random = &random;
    services.notices = &notices;
    services.chooseFolder = chooseFolderWithDialog;

    MainWindow window(services);
    struct Release {
        ~Release() { quitsignals::release(); }  // the window goes next: a signal now ends at once
    } release;
    QString error;
    if (!window.load(&error)) {
        qWarning().noquote() << error;  // also for a start from a terminal
        setWindowIcons(app);
        QMessageBox::critical(nullptr, messageTitle(), error);
        return 1;
    }
    window.show();
    shown = &window;
#ifdef MELOVA_MPRIS
    std::unique_ptr<WindowControls> controls;
    std::unique_ptr<desktop::MprisService> mpris;
#endif
    // What the window's pixels do not need waits until they are on the screen.
    afterFirstPaint(window, [&] {
        setWindowIcons(app);
        tellStartupNote(window, note);
#ifdef MELOVA_MPRIS
        // Media keys and the desktop's player controls; the program runs as well without a bus.
        controls = std::make_unique<WindowControls>(window);
        mpris = std::make_unique<desktop::MprisService>(*controls, QString::fromLatin1(desktopEntryName()));
        controls->setService(mpris.get());
        mpris->publish();
#endif
    });
    if (whenShown) whenShown(window);
    if (quitWhenShown) QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
