// Seeks in a one-hour GSM 6.10 file (8 kHz mono, as old Windows recorders made it), a format
// libsndfile cannot seek in:
//   bench_seek [REPEATS [relative]]
// decode   the processor time of one seek below the player: the track opened, started at the
//          point and its first piece made, as the output does at a click on the slider
// heard    play(file, point) while the file plays, to started() as the player hears it
//          (its output is the program's own choice: MELOVA_AUDIO_OUTPUT, SDL_AUDIODRIVER),
//          and how much longer that takes than the same seeks in PCM of the same rate; with
//          `relative` only the latter is judged (an output that plays nowhere, SDL's dummy
//          driver, whose own start comes at its own pace)
// Points lie forward and back across the file. Figures print as
//   FIGURE <id> <value> <unit> target <op> <value> <PASS|FAIL>
// and the program exits non-zero when one misses its target or cannot be measured.
#include <sndfile.h>
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/output_format.h"
#include "audio/player_choice.h"
#include "audio/track_source.h"
#include "figure_lines.h"
#include "support/wait.h"

namespace {

using figures::figure;
using figures::unmeasured;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int kRate = 8000;
constexpr qint64 kHourFrames = qint64(kRate) * 3600;

// Speech-like enough for the codec: two tones and a slow swell.
bool writeHourOfGsm(const QString& path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<short> buf(kRate);
    for (qint64 at = 0; at < kHourFrames; at += kRate) {
        for (qint64 i = 0; i < kRate; ++i) {
            const qint64 n = at + i;
            buf[size_t(i)] = short((n * 37 % 400 - 200) * 20 + (n * 11 % 160 - 80) * 30);
        }
        if (sf_writef_short(f, buf.data(), kRate) != kRate) {
            sf_close(f);
            return false;
        }
    }
    sf_close(f);
    return true;
}

// The points of a slider's clicks, in ms: forward, back, near the end, back to the start.
std::vector<qint64> seekPoints(int repeats) {
    const std::vector<qint64> base = {1800000, 600000, 3540000, 2700000, 30000, 3599000, 1200000, 0};
    std::vector<qint64> out;
    for (int r = 0; r < repeats; ++r)
        for (qint64 p : base) out.push_back(p + r * 1000 % 20000);
    return out;
}

void decodeFigures(const QString& path, int repeats) {
    // For comparison: what a seek cost when it decoded from the start.
    {
        audio::TrackSource whole;
        if (!whole.open(path)) return unmeasured("3.9-gsm-seek-decode", "the file does not open");
        const double before = threadCpuMs();
        const audio::AudioFormat f = whole.fileFormat();
        if (!whole.start(0, audio::outputFormatFor(f))) return unmeasured("3.9-gsm-seek-decode", "no start");
        std::vector<quint8> out;
        while (whole.produce(out, 65536) > 0) {
        }
        printf("INFO gsm_decode_whole_hour_cpu_ms %.1f\n", threadCpuMs() - before);
    }
    std::vector<double> cpu;
    for (const qint64 ms : seekPoints(repeats)) {
        const double before = threadCpuMs();
        audio::TrackSource source;
        std::vector<quint8> out;
        if (!source.open(path) || !source.start(ms, audio::outputFormatFor(source.fileFormat())) ||
            (source.produce(out, kRate / 10) <= 0 && ms < 3600000 - 100))
            return unmeasured("3.9-gsm-seek-decode", "a seek gave no sound");
        cpu.push_back(threadCpuMs() - before);
    }
    printf("INFO gsm_seek_decode_cpu_ms_longest %.3f\n", *std::max_element(cpu.begin(), cpu.end()));
    figure("3.9-gsm-seek-decode-cpu", median(cpu), "ms", "<", 10);
}

// play(path, point) while the file plays, to started() as the player hears it: the median in
// ms, or -1.
double heardMs(const QString& path, int repeats) {
    auto player = audio::makePlayer();
    bool started = false;
    audio::PlaybackId waited = 0;
    QObject::connect(player.get(), &audio::Player::started, [&](audio::PlaybackId id, qint64) {
        if (id == waited) started = true;
    });
    waited = player->play(path, 900000);
    if (!waitUntil([&] { return started; }, 20000, 200)) return -1;
    std::vector<double> heard;
    for (const qint64 ms : seekPoints(repeats)) {
        waitUntil([] { return false; }, 150);  // the sound goes on a little before each click
        started = false;
        QElapsedTimer t;
        t.start();
        waited = player->play(path, std::min<qint64>(ms, 3600000 - 2000));
        if (!waitUntil([&] { return started; }, 20000, 200)) return -1;
        heard.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    player->stop();
    printf("INFO %s_seek_heard_ms_longest %.1f\n", qPrintable(QFileInfo(path).baseName()),
           *std::max_element(heard.begin(), heard.end()));
    return median(heard);
}

// The same seeks in an hour of 16-bit PCM at the same rate, which libsndfile seeks in at once:
// what the output itself takes to be heard from a new point.
bool writeHourOfPcm(const QString& path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    const std::vector<short> buf(kRate, 1000);
    bool ok = true;
    for (qint64 at = 0; at < kHourFrames && ok; at += kRate) ok = sf_writef_short(f, buf.data(), kRate) == kRate;
    sf_close(f);
    return ok;
}

void heardFigures(const QString& gsm, const QString& pcm, int repeats, bool absolute) {
    const double g = heardMs(gsm, repeats);
    if (g < 0) return unmeasured("3.9-gsm-seek-heard", "a seek was not heard");
    if (absolute)
        figure("3.9-gsm-seek-heard", g, "ms", "<", 100);
    else
        printf("INFO gsm_seek_heard_ms %.1f\n", g);
    const double p = writeHourOfPcm(pcm) ? heardMs(pcm, repeats) : -1;
    if (p < 0) return unmeasured("3.9-gsm-seek-heard-beyond-pcm", "no seek in PCM to compare with");
    printf("INFO pcm_seek_heard_ms %.1f\n", p);
    figure("3.9-gsm-seek-heard-beyond-pcm", g - p, "ms", "<", 10);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int repeats = std::max(1, app.arguments().value(1).toInt());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hour.wav"));
    if (!dir.isValid() || !writeHourOfGsm(path)) {
        unmeasured("3.9-gsm-seek-decode-cpu", "the one-hour GSM 6.10 file could not be made");
        unmeasured("3.9-gsm-seek-heard", "the one-hour GSM 6.10 file could not be made");
        return 1;
    }
    decodeFigures(path, repeats);
    heardFigures(path, dir.filePath(QStringLiteral("pcm.wav")), repeats,
                 app.arguments().value(2) != QLatin1String("relative"));
    return figures::anyFailed() ? 1 : 0;
}
