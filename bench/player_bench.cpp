// Engine-level figures of the real player (audio::SdlPlayer), driven the way the transport
// drives it: from a Qt event loop, the next track queued on aboutToEnd().
//   bench_player changes [N]              N track changes alternating 44.1 kHz stereo and
//                                          48 kHz mono: the longest window-thread call
//   bench_player gaps RAWFILE              44.1 kHz stereo twice, 48 kHz mono, 44.1 kHz stereo
//                                          on the disk driver: silence inserted, frames lost
//   bench_player gap-same RAWFILE          the same for two 44.1 kHz stereo tracks
//   bench_player fidelity FILE RAWFILE     plays FILE to its end on the disk driver; counts
//                                          the samples that differ from the file's
//   bench_player header-memory             peak memory added by a file claiming 1 GHz
//   bench_player bad-files N               N unplayable files before a good one: play() to
//                                          its start, each next file queued on failed()
//   bench_player latency N                 play() to started() as the player hears it, and
//                                          stop() to the device let go (for reference)
//   bench_player rest SECONDS              wake-ups a second of the whole process after the
//                                          end, after stop() and in a long pause
//   bench_player change-probe N            N changes of constant-valued tracks, each start's
//                                          report time printed (to line up with a recording)
//   bench_player play FILE SECONDS         plays FILE for SECONDS (CPU and memory from outside)
// The SDL driver is the caller's choice (SDL_AUDIODRIVER; PULSE_SERVER for a private
// PulseAudio), else dummy. Figures print as
//   FIGURE <id> <value> <unit> target <op> <value> <PASS|FAIL>
// and the program exits non-zero when one misses its target or cannot be measured.
#include <sndfile.h>
#include <sys/resource.h>
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "audio/sdl_player.h"
#include "figure_lines.h"
#include "support/fixtures.h"
#include "support/wait.h"

namespace {

using audio::PlaybackId;
using audio::SdlPlayer;

using figures::figure;
using figures::unmeasured;

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waits as the tests do, polling finely: what is waited for is also timed.
bool benchWait(const std::function<bool()>& pred, int limitMs = 60000) { return waitUntil(pred, limitMs, 200); }

// 16-bit PCM square wave, quiet.
bool writeTone(const QString& path, int rate, int channels, qint64 frames) {
    return fixtures::writeSamples(path, frames, rate, channels,
                                  [rate](qint64 i, int) { return short(3000 * ((i * 440 * 2 / rate) % 2 ? 1 : -1)); });
}

// Times every call into the player.
struct Timed {
    double longestMs = 0;
    const char* longestCall = "";
    template <typename F>
    auto operator()(const char* name, F&& call) {
        QElapsedTimer t;
        t.start();
        auto result = call();
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms > longestMs) {
            longestMs = ms;
            longestCall = name;
        }
        return result;
    }
};

int changes(int n) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.wav"));
    const QString b = dir.filePath(QStringLiteral("b.wav"));
    if (!writeTone(a, 44100, 2, 44100 / 5) || !writeTone(b, 48000, 1, 48000 / 5)) return 2;
    SdlPlayer player;
    Timed timed;
    int started = 0, queued = 0;
    bool ended = false;
    QObject::connect(&player, &audio::Player::aboutToEnd, &player, [&](PlaybackId) {
        if (queued < n) timed("queue", [&] { return player.queue(++queued % 2 ? b : a); });
    });
    QObject::connect(&player, &audio::Player::started, &player, [&](PlaybackId, qint64) { ++started; });
    QObject::connect(&player, &audio::Player::ended, &player, [&](PlaybackId) { ended = true; });
    QObject::connect(&player, &audio::Player::failed, &player, [&](PlaybackId, audio::PlayerError, const QString& why) {
        fprintf(stderr, "failed: %s\n", qPrintable(why));
        ended = true;
    });
    // The window reads the position a few times a second.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &player, [&] {
        timed("position", [&] { return player.position(); });
        timed("lengthMs", [&] { return player.lengthMs(); });
    });
    poll.start(50);
    timed("play", [&] { return player.play(a); });
    if (!benchWait([&] { return ended; }, 120000) || started != n + 1) {
        unmeasured("3.7", "the changes did not all play");
        return 1;
    }
    timed("stop", [&] {
        player.stop();
        return 0;
    });
    fprintf(stderr, "longest call: %s, %d changes\n", timed.longestCall, n);
    figure("3.7", timed.longestMs, "ms", "<=", 1.0);
    return figures::anyFailed() ? 1 : 0;
}

int fidelity(const QString& file, const QString& raw) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
    if (!f) return 2;
    const bool wide = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24;
    std::vector<int> want(size_t(info.frames * info.channels));
    sf_readf_int(f, want.data(), info.frames);
    sf_close(f);
    {
        SdlPlayer player;
        bool ended = false;
        QObject::connect(&player, &audio::Player::ended, [&] { ended = true; });
        player.play(file);
        if (!benchWait([&] { return ended; })) {
            unmeasured("3.9-fidelity", "the file did not play to its end");
            return 1;
        }
    }
    QFile out(raw);
    if (!out.open(QIODevice::ReadOnly)) {
        unmeasured("3.9-fidelity", "no output file");
        return 1;
    }
    const QByteArray bytes = out.readAll();
    const int width = wide ? 4 : 2;
    const size_t n = size_t(bytes.size()) / size_t(width);
    auto sample = [&](size_t i) {
        if (wide) {
            int v;
            memcpy(&v, bytes.constData() + i * 4, 4);
            return v;
        }
        short v;
        memcpy(&v, bytes.constData() + i * 2, 2);
        return int(v) * 65536;  // the file's samples as sf_readf_int gives them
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
    figure(wide ? "3.9-fidelity-24bit" : "3.9-fidelity-16bit", double(differing), "samples", "<=", 0);
    return figures::anyFailed() ? 1 : 0;
}

long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int headerMemory() {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.wav"));
    const QString ghz = dir.filePath(QStringLiteral("ghz.wav"));
    if (!writeTone(good, 44100, 2, 44100 / 2)) return 2;
    // A valid header claiming 1 GHz stereo, with a little data.
    QFile f(ghz);
    if (!f.open(QIODevice::WriteOnly)) return 2;
    const quint32 rate = 1000000000, data = 40000;
    auto u32 = [&](quint32 v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF");
    u32(36 + data);
    f.write("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    f.write("data");
    u32(data);
    f.write(QByteArray(int(data), '\1'));
    f.close();

    SdlPlayer player;
    bool done = false;
    QObject::connect(&player, &audio::Player::ended, [&] { done = true; });
    QObject::connect(&player, &audio::Player::failed, [&] { done = true; });
    // A good file first, so that everything a playback needs is already in place.
    player.play(good);
    if (!benchWait([&] { return done; })) return 1;
    const long before = peakKb();
    done = false;
    player.play(ghz);
    if (!benchWait([&] { return done; })) {
        unmeasured("3.8-header-memory", "no report for the file");
        return 1;
    }
    figure("3.8-header-memory", double(peakKb() - before) / 1024.0, "MB", "<", 100);
    return figures::anyFailed() ? 1 : 0;
}

int latency(int repeats) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.wav"));
    if (!writeTone(a, 44100, 2, 44100 * 2)) return 2;
    SdlPlayer player;
    std::vector<double> first, later, rest;
    for (int r = 0; r < repeats; ++r) {
        bool started = false;
        const auto c = QObject::connect(&player, &audio::Player::started, [&] { started = true; });
        QElapsedTimer t;
        t.start();
        const qint64 playedAt = monotonicNs();
        player.play(a);
        if (!benchWait([&] { return started; })) return 1;
        (r == 0 ? first : later).push_back(t.nsecsElapsed() / 1e6);
        // For lining up with a recording of the sound server (CLOCK_MONOTONIC).
        printf("T play %lld started %lld\n", playedAt, monotonicNs());
        QObject::disconnect(c);
        benchWait([] { return false; }, 150 + r * 7 % 50);
        t.restart();
        player.stop();
        if (!benchWait([&] { return !player.deviceOpen(); })) return 1;
        rest.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(later.begin(), later.end());
    std::sort(rest.begin(), rest.end());
    printf("INFO play_to_started_first_ms %.2f\n", first[0]);
    if (!later.empty())
        printf("INFO play_to_started_later_ms %.2f median, %.2f-%.2f\n", later[later.size() / 2], later.front(),
               later.back());
    printf("INFO stop_to_device_released_ms %.2f median\n", rest[rest.size() / 2]);
    printf("INFO period_frames %d\n", SdlPlayer::periodFrames());
    return 0;
}

// Frames that carry their own index: channel 0 holds 1 + i % 30000, channel 1 the tag.
// A mono track holds 10000 + i % 1000 (it is converted: only its values can be told).
bool writeIndexed(const QString& path, int rate, int channels, qint64 frames, short tag) {
    return fixtures::writeSamples(path, frames, rate, channels, [channels, tag](qint64 i, int c) {
        if (channels == 1) return short(10000 + i % 1000);
        return c == 0 ? short(1 + i % 30000) : tag;
    });
}

// Plays the files back to back on the disk driver, each queued on the aboutToEnd() of the
// one before, and returns the 16-bit stereo samples the device got.
std::vector<qint16> playToDisk(const QStringList& files, const QString& raw) {
    {
        SdlPlayer player(nullptr, QStringLiteral("disk"));
        int next = 1;
        bool ended = false;
        QObject::connect(&player, &audio::Player::aboutToEnd, &player, [&](PlaybackId) {
            if (next < files.size()) player.queue(files[next++]);
        });
        QObject::connect(&player, &audio::Player::ended, &player, [&](PlaybackId) { ended = true; });
        player.play(files[0]);
        if (!benchWait([&] { return ended; })) return {};
    }
    return fixtures::readSamples16(raw);
}

// 44.1 kHz stereo, 44.1 kHz stereo, 48 kHz mono, 44.1 kHz stereo on the disk driver:
// frames of silence inserted between them and frames of the stereo tracks lost.
int gaps(const QString& raw, bool sameOnly) {
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(raw));
    QTemporaryDir dir;
    const qint64 n = 22050 + 13;  // not a whole number of periods
    struct Part {
        int rate, channels;
        short tag;
    };
    std::vector<Part> parts = {{44100, 2, 1}, {44100, 2, 2}};
    if (!sameOnly) parts.insert(parts.end(), {{48000, 1, 0}, {44100, 2, 4}});
    QStringList files;
    for (const Part& p : parts) {
        files << dir.filePath(QStringLiteral("t%1.wav").arg(files.size()));
        if (!writeIndexed(files.back(), p.rate, p.channels, p.rate == 48000 ? 24000 : n, p.tag)) return 2;
    }
    const std::vector<qint16> out = playToDisk(files, raw);
    if (out.empty()) {
        unmeasured("3.3-inserted-frames", "the tracks did not play to their end");
        return 1;
    }
    const qint64 frames = qint64(out.size() / 2);
    qint64 first = 0;
    while (first < frames && out[size_t(first * 2)] == 0) ++first;  // silence before the first track
    qint64 last = frames - 1;
    while (last > first && out[size_t(last * 2)] == 0 && out[size_t(last * 2 + 1)] == 0) --last;
    qint64 inserted = 0, stereoFrames = 0;
    for (qint64 f = first; f <= last; ++f) {
        const qint16 l = out[size_t(f * 2)], r = out[size_t(f * 2 + 1)];
        if (l == 0 && r == 0) ++inserted;
        if (r == 1 || r == 2 || r == 4) ++stereoFrames;
    }
    const qint64 lost = qint64(sameOnly ? 2 : 3) * n - stereoFrames;
    if (sameOnly) printf("gap_same_frames %lld\n", static_cast<long long>(inserted));
    figure(sameOnly ? "3.3-same-inserted-frames" : "3.3-inserted-frames", double(inserted), "frames", "<=", 0);
    figure(sameOnly ? "3.3-same-lost-frames" : "3.3-lost-frames", double(std::max<qint64>(lost, 0)), "frames", "<=", 0);
    return figures::anyFailed() ? 1 : 0;
}

// n unplayable files (alternately not a WAV and a 16-channel header) before a good one,
// the next tried on each failed() as the window does: play() to the good one's start.
int badFiles(int n) {
    QTemporaryDir dir;
    QStringList files;
    QByteArray wide;
    {
        const QString probe = dir.filePath(QStringLiteral("wide.wav"));
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 16;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(QFile::encodeName(probe).constData(), SFM_WRITE, &info);
        if (!f) return 2;
        const std::vector<short> buf(16 * 100, 1);
        sf_writef_short(f, buf.data(), 100);
        sf_close(f);
        QFile w(probe);
        if (!w.open(QIODevice::ReadOnly)) return 2;
        wide = w.readAll();
    }
    for (int i = 0; i < n; ++i) {
        files << dir.filePath(QStringLiteral("bad%1.wav").arg(i));
        QFile f(files.back());
        if (!f.open(QIODevice::WriteOnly)) return 2;
        f.write(i % 2 ? QByteArray("not a sound file") : wide);
    }
    files << dir.filePath(QStringLiteral("good.wav"));
    if (!writeTone(files.back(), 44100, 2, 44100)) return 2;

    SdlPlayer player;
    int next = 1;
    bool started = false;
    QObject::connect(&player, &audio::Player::failed, &player, [&](PlaybackId, audio::PlayerError, const QString&) {
        if (next < files.size()) player.queue(files[next++]);
    });
    QObject::connect(&player, &audio::Player::started, &player, [&](PlaybackId, qint64) { started = true; });
    QElapsedTimer t;
    t.start();
    player.play(files[0]);
    if (!benchWait([&] { return started; }, 120000)) {
        unmeasured(n >= 20000 ? "3.8-bad-files-20000" : "3.8-bad-files-300", "the good file never started");
        return 1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    player.stop();
    if (n >= 20000)
        figure("3.8-bad-files-20000", ms, "ms", "<", 10000);
    else
        figure("3.8-bad-files-300", ms, "ms", "<", 1000);
    return figures::anyFailed() ? 1 : 0;
}

// Context switches of each thread of this process so far, by thread.
std::map<QString, long long> wakeUps() {
    std::map<QString, long long> n;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + QStringLiteral("/status")));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.contains("ctxt_switches:")) n[t] += line.split(':').value(1).trimmed().toLongLong();
    }
    return n;
}

// Wake-ups a second of the whole process over `seconds` with nothing but the event loop;
// a thread that goes meanwhile counts what it did up to the last look before it went.
double wakeUpRate(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);  // let the last of the work settle
    loop.exec();
    const auto before = wakeUps();
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    long long total = 0;
    for (const auto& [tid, count] : wakeUps()) {
        const auto was = before.find(tid);
        total += count - (was == before.end() ? 0 : was->second);
    }
    return double(total) / seconds;
}

int rest(int seconds) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.wav"));
    const QString shortOne = dir.filePath(QStringLiteral("s.wav"));
    if (!writeTone(a, 44100, 2, 44100 * 12) || !writeTone(shortOne, 44100, 2, 44100 / 2)) return 2;
    SdlPlayer player;
    bool ended = false;
    QObject::connect(&player, &audio::Player::ended, [&] { ended = true; });

    player.play(shortOne);
    if (!benchWait([&] { return ended && !player.deviceOpen(); })) return 1;
    figure("3.6-wakeups-after-end", wakeUpRate(seconds), "per-s", "<", 20);

    player.play(a);
    benchWait([] { return false; }, 500);
    player.stop();
    if (!benchWait([&] { return !player.deviceOpen(); })) return 1;
    figure("3.6-wakeups-after-stop", wakeUpRate(seconds), "per-s", "<", 20);

    player.play(a);
    benchWait([] { return false; }, 500);
    player.pause();
    if (!benchWait([&] { return !player.deviceOpen(); }, 20000)) {
        unmeasured("3.6-wakeups-paused", "the device was not let go while paused");
        return 1;
    }
    figure("3.6-wakeups-paused", wakeUpRate(seconds), "per-s", "<", 20);
    player.stop();
    return figures::anyFailed() ? 1 : 0;
}

// Constant-valued tracks one after another, each queued on aboutToEnd(); prints when each
// was reported started (CLOCK_MONOTONIC), for lining up with a recording of the server.
int changeProbe(int changes) {
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        files << dir.filePath(QStringLiteral("c%1.wav").arg(i));
        SF_INFO info{};
        info.samplerate = i ? 48000 : 44100;
        info.channels = i ? 1 : 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(QFile::encodeName(files.back()).constData(), SFM_WRITE, &info);
        if (!f) return 2;
        const std::vector<short> buf(size_t(info.samplerate / 2 * info.channels), short(i ? -2000 : 1000));
        sf_writef_short(f, buf.data(), info.samplerate / 2);
        sf_close(f);
    }
    SdlPlayer player;
    int queued = 0;
    bool ended = false;
    QObject::connect(&player, &audio::Player::aboutToEnd, &player, [&](PlaybackId) {
        if (queued < changes) player.queue(files[++queued % 2]);
    });
    QObject::connect(&player, &audio::Player::started, &player, [&](PlaybackId id, qint64) {
        printf("T started %llu %lld\n", static_cast<unsigned long long>(id), monotonicNs());
        fflush(stdout);
    });
    QObject::connect(&player, &audio::Player::ended, &player, [&](PlaybackId) { ended = true; });
    player.play(files[0]);
    return benchWait([&] { return ended; }) ? 0 : 1;
}

int play(const QString& file, int seconds) {
    SdlPlayer player;
    player.play(file);
    QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    player.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", qEnvironmentVariableIsSet("PULSE_SERVER") ? "pulseaudio" : "dummy");
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    if (mode == QLatin1String("changes")) return changes(a.size() > 2 ? a[2].toInt() : 100);
    if (mode == QLatin1String("fidelity")) return fidelity(a.value(2), a.value(3));
    if (mode == QLatin1String("header-memory")) return headerMemory();
    if (mode == QLatin1String("latency")) return latency(std::max(2, a.value(2).toInt()));
    if (mode == QLatin1String("play")) return play(a.value(2), a.value(3).toInt());
    if (mode == QLatin1String("change-probe")) return changeProbe(std::max(1, a.value(2).toInt()));
    if (mode == QLatin1String("gaps")) return gaps(a.value(2), false);
    if (mode == QLatin1String("gap-same")) return gaps(a.value(2), true);
    if (mode == QLatin1String("bad-files")) return badFiles(std::max(1, a.value(2).toInt()));
    if (mode == QLatin1String("rest")) return rest(std::max(1, a.value(2).toInt()));
    fprintf(stderr, "usage: bench_player changes|fidelity|header-memory|latency|rest|play ...\n");
    return 2;
}
