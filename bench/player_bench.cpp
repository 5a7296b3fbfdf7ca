// Player figures on the real code: the main window driving the real player.
//   bench_player gap-same RAWFILE        two tracks of one format on the disk driver: zero
//                                         frames inserted between them in the captured output
//   bench_player gap-diff                 44.1 kHz stereo then 48 kHz mono (dummy driver): gap, ms
//   bench_player latency REPEATS          Play click and seek click to the first sample handed
//                                         to the device (dummy driver), ms
//   bench_player play FILE SECONDS        plays FILE for SECONDS through the player (CPU, memory)
//   bench_player fidelity FILE RAWFILE    plays FILE to its end on the disk driver; prints the
//                                         count of samples that differ from the file's
// The SDL driver and its output file are chosen by the caller's environment.
#include <sndfile.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/form1.h"
#include "app/notices.h"
#include "audio/sdl_player.h"
#include "audio/sdl_waveplayer.h"
#include "library/librarydb.h"
#include "playback/trackchoice.h"

namespace {

bool waitUntil(const std::function<bool()>& pred, int limitMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(100);
    }
    return true;
}

void pause(int ms) { waitUntil([] { return false; }, ms); }

// Writes frames of 16-bit PCM whose every sample is `base` plus a small ramp (never 0),
// so that inserted silence stands out in the captured output.
void writeTrack(const QString& path, int rate, int channels, qint64 frames, short base) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<short> buf(static_cast<size_t>(frames * channels));
    for (qint64 i = 0; i < frames * channels; ++i) buf[static_cast<size_t>(i)] = static_cast<short>(base + (i / channels) % 97);
    sf_writef_short(f, buf.data(), frames);
    sf_close(f);
}

// The main window over a fresh library with the real player.
struct Rig {
    QTemporaryDir dir;
    audio::SdlPlayer player;
    playback::TimeMixedRandom random;
    Notices notices;
    std::unique_ptr<Form1> window;
    QString folder;

    Rig() {
        const QString db = dir.filePath(QStringLiteral("data.mdb"));
        library::createDatabase(db, library::passwordSetting());
        Form1::Services s;
        s.databasePath = db;
        s.connect = library::connectString(library::passwordSetting());
        s.player = &player;
        s.random = &random;
        s.notices = &notices;
        window = std::make_unique<Form1>(s);
        QString error;
        if (!window->load(&error)) qFatal("%s", qPrintable(error));
        window->show();
        folder = dir.filePath(QStringLiteral("music")) + QLatin1Char('/');
        QDir(dir.path()).mkpath(QStringLiteral("music"));
    }
    void markAndPlay() {
        window->librarydb()->execute(library::Stmt::folderins, {QStringLiteral("m"), folder});
        window->gridset();
        window->MSFlexGrid1->setRow(1);
        window->MSFlexGrid1->setCol(0);
        emit window->MSFlexGrid1->gridClick();
        window->Command3->click();
    }
    bool listDone() {
        return waitUntil([&] { return window->transport()->status() == playback::Transport::Status::Stopped && window->Label3->text().endsWith(QLatin1String("b.wav")); });
    }
};

std::vector<short> readRaw(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    std::vector<short> samples(static_cast<size_t>(bytes.size()) / 2);
    memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

int gapSame(const QString& raw) {
    Rig rig;
    writeTrack(rig.folder + QStringLiteral("a.wav"), 44100, 2, 44100, 1000);
    writeTrack(rig.folder + QStringLiteral("b.wav"), 44100, 2, 44100, -2000);
    rig.markAndPlay();
    if (!rig.listDone()) return 1;
    pause(800);  // the tail of b
    const std::vector<short> s = readRaw(raw);
    // Frames (stereo) from the last sample of a to the first of b.
    long lastA = -1, firstB = -1;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        if (s[i] >= 1000 && s[i] < 1100) lastA = static_cast<long>(i / 2);
        if (s[i] <= -2000 + 96 && s[i] >= -2000 && firstB < 0 && lastA >= 0) firstB = static_cast<long>(i / 2);
    }
    if (lastA < 0 || firstB < 0) return 1;
    printf("gap_same_frames %ld\n", firstB - lastA - 1);
    return 0;
}

int gapDiff() {
    Rig rig;
    writeTrack(rig.folder + QStringLiteral("a.wav"), 44100, 2, 44100, 1000);
    writeTrack(rig.folder + QStringLiteral("b.wav"), 48000, 1, 48000, -2000);
    rig.markAndPlay();
    // a's sound runs out on one device; b's begins on the next one.
    if (!waitUntil([&] { return rig.window->Label3->text().endsWith(QLatin1String("b.wav")) && rig.player.position() > 0; }))
        return 1;
    // The typed player keeps no device timestamps: the heard gap comes from a recording.
    rig.window->Command6->click();
    return 0;
}

int latency(int repeats) {
    Rig rig;
    writeTrack(rig.folder + QStringLiteral("a.wav"), 44100, 2, 44100 * 5, 1000);
    rig.window->librarydb()->execute(library::Stmt::folderins, {QStringLiteral("m"), rig.folder});
    rig.window->gridset();
    for (int r = 0; r < repeats; ++r) {
        rig.window->MSFlexGrid1->setRow(1);
        rig.window->MSFlexGrid1->setCol(0);
        if (rig.window->MSFlexGrid1->cellBackColor() != 255) emit rig.window->MSFlexGrid1->gridClick();
        QElapsedTimer t;
        t.start();
        rig.window->Command3->click();
        const double handler = t.nsecsElapsed() / 1e6;
        if (!waitUntil([&] { return rig.player.position() > 0; })) return 1;
        const double play = t.nsecsElapsed() / 1e6;
        printf("handler_play_ms %.3f\n", handler);
        pause(100 + int(QRandomGenerator::global()->bounded(47)));
        const int value = 20 + r;
        t.restart();
        rig.window->Slider1->setValue(value);
        emit rig.window->Slider1->clickedValue(value);
        if (!waitUntil([&] { return rig.player.position() > value * 100; })) return 1;
        const double seek = t.nsecsElapsed() / 1e6;
        printf("latency_play_ms %.3f\nlatency_seek_ms %.3f\n", play, seek);
        rig.window->Command6->click();
        // Users click at any moment of the device's period: vary the phase.
        pause(50 + int(QRandomGenerator::global()->bounded(47)));
    }
    printf("period_ms %.2f\n", audio::SdlOutput::kPeriodFrames * 1000.0 / 44100);
    printf("period_frames %d\n", audio::SdlOutput::kPeriodFrames);
    return 0;
}

int play(const QString& file, int seconds) {
    audio::SdlWavePlayer player;
    player.setFileName(file);
    if (!player.command(QStringLiteral("Open")) || !player.command(QStringLiteral("Play"))) return 1;
    QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    player.command(QStringLiteral("Close"));
    return 0;
}

int fidelity(const QString& file, const QString& raw) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
    if (!f) return 1;
    const bool wide = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24;
    std::vector<int> want(static_cast<size_t>(info.frames * info.channels));
    sf_readf_int(f, want.data(), info.frames);
    sf_close(f);
    {
        audio::SdlWavePlayer player;
        player.setFileName(file);
        bool ended = false;
        QObject::connect(&player, &audio::WavePlayer::done, [&] { ended = true; });
        if (!player.command(QStringLiteral("Open")) || !player.command(QStringLiteral("Play"))) return 1;
        if (!waitUntil([&] { return ended; })) return 1;
        player.command(QStringLiteral("Close"));  // after the end: the tail plays out
        pause(800);
    }
    QFile out(raw);
    out.open(QIODevice::ReadOnly);
    const QByteArray bytes = out.readAll();
    const int width = wide ? 4 : 2;
    const size_t n = static_cast<size_t>(bytes.size()) / width;
    auto sample = [&](size_t i) {
        if (wide) {
            int v;
            memcpy(&v, bytes.constData() + i * 4, 4);
            return v;
        }
        short v;
        memcpy(&v, bytes.constData() + i * 2, 2);
        return int(v) << 16;  // the file's samples as sf_readf_int gives them
    };
    // Align on the first sound: the device may be handed silence before the file begins.
    size_t lead = 0;
    while (lead < want.size() && want[lead] == 0) ++lead;
    size_t start = 0;
    while (start < n && sample(start) == 0) ++start;
    start = start >= lead ? start - lead : 0;
    size_t differing = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (start + i >= n || sample(start + i) != want[i]) ++differing;
    printf("fidelity_differing %zu of %zu\n", differing, want.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const QString mode = QString::fromLocal8Bit(argc > 1 ? argv[1] : "");
    // Playing alone needs an event loop, not the window system.
    std::unique_ptr<QCoreApplication> app = mode == QLatin1String("play") ? std::make_unique<QCoreApplication>(argc, argv)
                                                                          : std::make_unique<QApplication>(argc, argv);
    const QStringList a = app->arguments();
    if (mode == QLatin1String("gap-same")) return gapSame(a.value(2));
    if (mode == QLatin1String("gap-diff")) return gapDiff();
    if (mode == QLatin1String("latency")) return latency(a.value(2).toInt());
    if (mode == QLatin1String("play")) return play(a.value(2), a.value(3).toInt());
    if (mode == QLatin1String("fidelity")) return fidelity(a.value(2), a.value(3));
    return 2;
}
