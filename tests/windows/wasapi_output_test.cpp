// What the WASAPI output does beyond the player contract (which runs on it with every other
// output): the session the volume mixer shows, and the stream moving to a new default
// endpoint from where it was heard. Under Wine it plays through Wine's PulseAudio driver, on
// the server the test run starts.
#include <gtest/gtest.h>

#ifdef MELOVA_HAVE_WASAPI
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <iostream>
#include <memory>

#include "audio/player_reports.h"
#include "audio/wasapi_player.h"
#include "support/fixtures.h"
#include "support/wait.h"

using audio::PlaybackId;
using audio::WasapiPlayer;

namespace {

class WasapiOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        player = std::make_unique<WasapiPlayer>();
        EXPECT_TRUE(waitUntil([&] { return player->endpointAnswersNow() >= 0; }));
        if (player->endpointAnswersNow() != 1) {
            if (qEnvironmentVariableIntValue("MELOVA_REQUIRE_ALL_SERVERS") == 1)
                FAIL() << "MELOVA_REQUIRE_ALL_SERVERS=1, and no audio endpoint opens here";
            GTEST_SKIP() << "no audio endpoint here (under Wine: no PulseAudio server for its driver)";
        }
        log = std::make_unique<ReportLog>(player.get());
    }
    QString wav(const QString& name, qint64 ms, int rate = 44100, int channels = 2) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeWav(path, fixtures::framesFor(ms, rate), rate, channels));
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<WasapiPlayer> player;
    std::unique_ptr<ReportLog> log;
};

TEST_F(WasapiOutput, TheSessionShowsInTheMixerAsMelovaWithTheProgramsIcon) {
    const PlaybackId id = player->play(wav("a.wav", 400));
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Started, id); }));
    std::cout << "music stream (AudioCategory_Media): " << (player->musicCategory() ? "yes" : "not taken here")
              << std::endl;
    if (player->sessionNamed() == 0)
        GTEST_SKIP() << "this system's WASAPI names no session (Wine 8 answers E_NOTIMPL): Windows' own mixer shows it";
    EXPECT_EQ(player->sessionName(), QStringLiteral("Melova"));
    // The first icon of the program's own file (its resource 1).
    EXPECT_EQ(player->sessionIconPath(), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + ",-1");
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Ended, id); }));
}

TEST_F(WasapiOutput, ANewDefaultEndpointGoesOnFromWhereItWasHeard) {
    const QString path = wav("a.wav", 2500);
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        log->all.clear();
        QSignalSpy gone(player.get(), &audio::Player::outputGone);
        const PlaybackId id = player->play(path);
        ASSERT_TRUE(waitUntil([&] { return log->has(Report::Started, id) && player->position() > 700; }));
        if (paused) {
            player->pause();
            // Taken up by the engine thread: the position holds from there (it is read afresh
            // every 20 ms while playing, so it is held once it stays for longer).
            qint64 last = player->position();
            QElapsedTimer still;
            still.start();
            ASSERT_TRUE(waitUntil([&] {
                if (const qint64 p = player->position(); p != last) {
                    last = p;
                    still.restart();
                }
                return still.elapsed() >= 200;
            }));
        }
        const qint64 before = player->position();
        const int opens = player->streamOpenCount();
        player->simulateEndpointChange();
        qint64 lowest = before, highest = before;
        const auto watch = [&] {
            const qint64 p = player->position();
            lowest = std::min(lowest, p);
            highest = std::max(highest, p);
        };
        if (paused) {
            waitUntil([&] { return watch(), false; }, 500);
            EXPECT_EQ(highest, before) << "a paused playback holds while it moves";
            player->resume();
        }
        ASSERT_TRUE(waitUntil([&] { return watch(), player->streamOpenCount() > opens; }));
        ASSERT_TRUE(waitUntil([&] { return watch(), log->has(Report::Ended, id); }, 10000))
            << log->trace().toStdString();
        // Not started again, and never back towards its start: it went on from its heard frame.
        EXPECT_EQ(log->trace(), QStringLiteral("S%1 A%1 E%1").arg(id));
        EXPECT_GE(lowest, before - 50);
        EXPECT_EQ(player->position(), 2500);
        EXPECT_EQ(gone.count(), 0) << "a new default is there at once: the output never went";
    }
}

}  // namespace
#endif
