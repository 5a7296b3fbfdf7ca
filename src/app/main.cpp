#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QThread>
#include <future>
#include <memory>
#include <system_error>

#include "app/appidentity.h"
#include "app/command_line.h"
#include "app/datafile.h"
#include "app/quit_signals.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/startup_fonts.h"
#include "app/startup_password.h"
#include "app/translations.h"
#include "library/password.h"
#include "widgets/fonts.h"
#include "widgets/notices.h"

namespace {

// data.mdb found and its opening begun before the application object, where the program's
// folder is known without one: the slow keying then runs beside the application's own start,
// and so does taking the file's lock (a write and a sync).
struct EarlyLibrary {
    QString folder;  // the program's folder as seen then; empty: nothing was begun
    QString path;
    QString error;
    std::future<OpenedLibrary> opening;
    std::future<std::unique_ptr<QLockFile>> locking;

    EarlyLibrary() : folder(datafile::programFolderEarly()) {
        if (folder.isEmpty()) return;
        path = datafile::libraryPath(folder, &error);
        if (path.isEmpty() || SingleInstance::heldElsewhere(path)) return;
        opening = openLibraryAside(path);
        try {
            locking = std::async(std::launch::async, [p = path] { return SingleInstance::takeLock(p); });
        } catch (const std::system_error&) {
            // No thread: the lock is taken where the window's start needs it.
        }
    }
    // The lock taken for `path`; null where none was tried or it was not to be had.
    std::unique_ptr<QLockFile> takenLock() { return locking.valid() ? locking.get() : nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
    keepSecretsOutOfCoreDumps();
    // Qt takes the first thread that asks for its own data for the main one: this one, before
    // any other is started. The early opening makes no Qt object either (library/sidefile.h).
    QThread::currentThread();
    if (const int code = commandline::beforeStart(argc, argv); code >= 0) return code;  // --help, no display
    quitsignals::install();  // a signal from now on ends the program as its close box does
    if (const QString note = library::passwordSettingNote(); !note.isEmpty()) qWarning().noquote() << note;
    FontConfigWarmUp fonts;
    EarlyLibrary early;
    QApplication app(argc, argv);
    quitsignals::install();
    setDesktopIdentity(app);
    // Every control's text in the program's Japanese font, at the desktop's size: one font for
    // the whole window rather than the desktop's Latin font with a Japanese one behind it for
    // every character it lacks (two font files read and held instead of one).
    QApplication::setFont(japaneseFont(QApplication::font().pointSizeF()));
    loadJapaneseTranslations(app);
    const QString folder = QCoreApplication::applicationDirPath();
    if (early.folder != folder) {  // not begun, or Qt sees the program elsewhere: Qt's view holds
        if (early.opening.valid()) early.opening.wait();
        early.opening = {};
        early.takenLock();  // taken for the file as seen then: given back
        early.path = datafile::libraryPath(folder, &early.error);
    }
    const QString& databasePath = early.path;
    const QString& error = early.error;
    if (databasePath.isEmpty()) {
        qWarning().noquote() << error;  // also for a start from a terminal
        setWindowIcons(app);
        QMessageBox::critical(nullptr, messageTitle(), error);
        return 1;
    }
    const SingleInstance instance(databasePath, early.takenLock());  // one window per data.mdb
    if (instance.handedOver()) {
        fonts.wait();
        return 0;
    }
    if (!early.opening.valid()) early.opening = openLibraryAside(databasePath);
    return startMelova(app, databasePath, std::move(early.opening));
}
