// The SDL output where SDL 2 itself cannot be loaded: it fails to open, says why, and nothing
// else is the worse for it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "audio/player_reports.h"
#include "audio/sdl_player.h"
#include "support/fixtures.h"
#include "support/wait.h"

using audio::PlaybackId;
using audio::PlayerError;
using audio::SdlPlayer;

namespace {

TEST(SdlOutput, WithoutSdlEveryPlayFailsWithTheReasonAndThePlayerStaysUsable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString track = dir.filePath("a.wav");
    ASSERT_TRUE(fixtures::writeWav(track, fixtures::framesFor(300, 44100)));
    struct Case {
        const char* what;
        QString file;
    };
    const Case cases[] = {
        {"no_such_file", dir.filePath("libSDL2-2.0.so.0")},
    // A library that is there but is not SDL.
#ifdef _WIN32
        {"another_library", QStringLiteral("kernel32.dll")},
#else
        {"another_library", QStringLiteral("libc.so.6")},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdlPlayer player(nullptr, QStringLiteral("dummy"), c.file);
        ReportLog log(&player);
        for (int round = 0; round < 2; ++round) {
            const PlaybackId id = player.play(track);
            ASSERT_TRUE(waitUntil([&] { return log.has(Report::Failed, id); })) << log.trace().toStdString();
            const Report& r = log.all.back();
            EXPECT_EQ(r.error, PlayerError::Device);
            EXPECT_TRUE(r.reason.contains(QStringLiteral("SDL 2")) && r.reason.contains(c.file))
                << r.reason.toStdString();
            EXPECT_FALSE(log.has(Report::Started, id));
            EXPECT_FALSE(player.deviceOpen());
            player.pause();
            player.resume();
            player.stop();
        }
    }
}

}  // namespace
