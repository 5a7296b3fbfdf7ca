// Bad files cost the window nothing: the main window (with its problems window) over a
// folder of unplayable files, driven by Play.
//   bench_transport reject N       N files that the player rejects at once (a stand-in
//                                   player, so that only the window thread's own work is
//                                   measured): window-thread time per rejected file, and the
//                                   longest single report
//   bench_transport real N         N bad files and then a good one, on the real player (the
//                                   SDL driver from the environment): Play click to the good
//                                   one heard, and the longest stall of the window's loop
// Prints FIGURE lines: FIGURE <id> <value> <unit> target <op> <value> <PASS|FAIL>.
#include <sndfile.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "audio/sdl_player.h"
#include "library/librarydb.h"
#include "playback/trackchoice.h"
#include "support/controls.h"
#include "support/wait.h"
#include "widgets/notices.h"

namespace {

// Rejects every file, as the engine does from its own thread: a queued failed() report.
// Times the window thread's handling of each report (the transport and the windows).
class RejectingPlayer : public audio::Player {
public:
    qint64 longestNs = 0;
    qint64 totalNs = 0;
    int reports = 0;

    audio::PlaybackId play(const QString&, qint64) override { return reject(); }
    audio::PlaybackId queue(const QString&) override { return reject(); }
    void unqueue() override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    qint64 position() const override { return 0; }
    qint64 lengthMs() const override { return 0; }

private:
    audio::PlaybackId reject() {
        const audio::PlaybackId id = ++last_;
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                QElapsedTimer t;
                t.start();
                emit failed(id, audio::PlayerError::File, QStringLiteral("WAV ファイルではありません"));
                const qint64 ns = t.nsecsElapsed();
                longestNs = std::max(longestNs, ns);
                totalNs += ns;
                ++reports;
            },
            Qt::QueuedConnection);
        return id;
    }
    audio::PlaybackId last_ = 0;
};

// Waits as the tests do, polling finely: what is waited for is also timed.
bool benchWait(const std::function<bool()>& pred, int limitMs) { return waitUntil(pred, limitMs, 200); }

void figure(const char* id, double value, const char* unit, const char* op, double target) {
    const bool pass = std::string(op) == "<=" ? value <= target : value < target;
    std::printf("FIGURE %s %.3f %s target %s %.3f %s\n", id, value, unit, op, target, pass ? "PASS" : "FAIL");
    std::fflush(stdout);
}

struct Rig {
    QTemporaryDir dir;
    playback::SeededRandom random;
    Notices notices;
    std::unique_ptr<MainWindow> window;
    MainControls ui;  // the window's controls, found by their names
    QString folder;

    explicit Rig(audio::Player& player) {
        const QString db = dir.filePath(QStringLiteral("data.mdb"));
        library::createDatabase(db, library::passwordSetting());
        MainWindow::Services s;
        s.databasePath = db;
        s.password = library::passwordSetting();
        s.player = &player;
        s.random = &random;
        s.notices = &notices;
        window = std::make_unique<MainWindow>(s);
        QString error;
        if (!window->load(&error)) qFatal("%s", qPrintable(error));
        ui = MainControls(*window);
        window->show();
        folder = dir.filePath(QStringLiteral("music")) + QLatin1Char('/');
        QDir(dir.path()).mkpath(QStringLiteral("music"));
    }
    void badFiles(int n) {
        for (int i = 0; i < n; ++i) {
            QFile f(folder + QStringLiteral("bad %1.wav").arg(i, 6, 10, QLatin1Char('0')));
            if (f.open(QIODevice::WriteOnly)) f.write("not a wave file\n");
        }
    }
    void markAndPlay() {
        window->librarydb()->execute(library::Stmt::folderins, {QStringLiteral("m"), folder});
        window->gridset();
        markFirstFolderAndPlay(ui);
    }
};

int reject(int n) {
    RejectingPlayer player;
    Rig rig(player);
    rig.badFiles(n);
    rig.markAndPlay();  // builds the list and starts the first file
    QElapsedTimer wall;
    wall.start();
    // Every file fails: the list stops after the last one.
    if (!benchWait([&] { return rig.ui.playButton->isEnabled() && player.reports >= n; }, 600000)) {
        std::printf("FIGURE reject_window_ms_per_file unmeasured ms target < 1 FAIL\n");
        return 1;
    }
    // Handling the reports alone, and everything the window thread did meanwhile (the
    // problems window's updates, the event loop itself) spread over the files.
    const double perFile = player.totalNs / 1e6 / player.reports;
    const double wallPerFile = wall.nsecsElapsed() / 1e6 / n;
    figure("reject_window_ms_per_file", perFile, "ms", "<", 1.0);
    figure("reject_wall_ms_per_file", wallPerFile, "ms", "<", 1.0);
    figure("reject_longest_report_ms", player.longestNs / 1e6, "ms", "<", 16.0);
    return perFile < 1.0 && wallPerFile < 1.0 ? 0 : 1;
}

int real(int n) {
    audio::SdlPlayer player;
    Rig rig(player);
    rig.badFiles(n);
    const QString good = rig.folder + QStringLiteral("z good.wav");
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(good).constData(), SFM_WRITE, &info);
    std::vector<short> frames(44100 * 2, 1000);
    sf_writef_short(f, frames.data(), 44100);
    sf_close(f);

    // The window's loop: the longest time between two turns of a 10 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    QElapsedTimer click;
    click.start();
    rig.markAndPlay();  // the list is built inside the click; the stalls counted come after it
    std::printf("info click_returned_after_ms %.3f\n", click.nsecsElapsed() / 1e6);
    sinceTick.start();
    ticker.start();
    const bool heard =
        benchWait([&] { return rig.ui.fileNameLabel->text().endsWith(QLatin1String("z good.wav")); }, 600000);
    const double ms = click.nsecsElapsed() / 1e6;
    ticker.stop();
    if (!heard) {
        std::printf("FIGURE bad_files_%d_to_first_sound unmeasured ms FAIL\n", n);
        return 1;
    }
    const double target = n <= 300 ? 1000 : 10000;
    char id[64];
    std::snprintf(id, sizeof id, "bad_files_%d_to_first_sound", n);
    figure(id, ms, "ms", "<=", target);
    std::snprintf(id, sizeof id, "bad_files_%d_longest_stall", n);
    figure(id, longestGapNs / 1e6 - 10, "ms", "<", 100);
    return ms <= target ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    const int n = a.value(2).toInt();
    if (a.value(1) == QLatin1String("reject") && n > 0) return reject(n);
    if (a.value(1) == QLatin1String("real") && n > 0) return real(n);
    std::fprintf(stderr, "usage: bench_transport reject N | real N\n");
    return 2;
}
