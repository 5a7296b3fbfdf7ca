#include "support/real_window.h"

#include <QDir>

#ifdef MELOVA_HAVE_PULSE
#include "audio/pulse_player.h"
#endif
#include "audio/sdl_player.h"

bool RealWindowRig::open(const QString& driver, QString* error) {
#ifdef MELOVA_HAVE_PULSE
    if (driver == QLatin1String("native")) {
        player = std::make_unique<audio::PulsePlayer>();
    } else
#endif
    {
        player = std::make_unique<audio::SdlPlayer>(nullptr, driver);
    }
    MainWindow::Services s;
    s.databasePath = fixtures::makeLibraryFile(dbDir);
    s.password = fixtures::kPassword;
    s.player = player.get();
    s.random = &random;
    s.notices = &notices;
    s.chooseFolder = [](QWidget*) { return QString(); };
    window = std::make_unique<MainWindow>(s);
    ui = MainControls(*window);
    if (!window->load(error)) return false;
    window->show();
    folder = music.filePath("m") + "/";
    QDir(music.path()).mkpath("m");
    return true;
}

void RealWindowRig::close() {
    ui = MainControls();
    window.reset();
    player.reset();
}

QString RealWindowRig::wav(const QString& name, qint64 ms) {
    const QString path = folder + name;
    fixtures::writeWav(path, fixtures::framesFor(ms, 44100));
    return path;
}

void RealWindowRig::markAndPlay() {
    window->librarydb()->execute(library::Stmt::folderins, {"m", folder});
    window->gridset();
    markFirstFolderAndPlay(ui);
}

bool RealWindowRig::listDone() const { return window->transport()->status() == playback::Transport::Status::Stopped; }

bool RealWindowRig::shows(const QString& path) const { return ui.fileNameLabel->text() == " " + path; }
