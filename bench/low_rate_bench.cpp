// The peak memory of the process that plays a short file at a given rate to its end on the
// program's own choice of output (MELOVA_AUDIO_OUTPUT, SDL_AUDIODRIVER):
//   bench_low_rate RATE
// prints `PEAK_KB <n>`; bench/engine_figures.sh compares rates far below any device's with a
// 44.1-kHz file. Exits non-zero when the file is not heard to its end.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "audio/player_choice.h"
#include "support/fixtures.h"
#include "support/wait.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rate = app.arguments().value(1).toInt();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("low.wav"));
    // A few frames, and at least half a second of sound.
    if (rate <= 0 || !fixtures::writeWav(path, std::max(4, rate / 2), rate, 2)) return 2;
    {
        auto player = audio::makePlayer();
        bool ended = false;
        QObject::connect(player.get(), &audio::Player::ended, [&] { ended = true; });
        player->play(path);
        if (!waitUntil([&] { return ended; }, 60000)) return 1;
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    printf("PEAK_KB %ld\n", u.ru_maxrss);
    return 0;
}
