// Which output the program plays through, by its setting and whether a sound server answers.
#include "audio/player_choice.h"

#include <gtest/gtest.h>

#include "support/fake_player.h"
#include "support/wait.h"

using audio::OutputKind;

TEST(OutputChoice, TheSettingForcesEitherAndOtherwiseAnAnsweringServerWins) {
    struct Case {
        const char* setting;
        bool built, answers;
        OutputKind want;
    };
    for (const Case c : {Case{"", true, true, OutputKind::SoundServer}, Case{"", true, false, OutputKind::Sdl},
                         Case{"sdl", true, true, OutputKind::Sdl}, Case{" SDL ", true, true, OutputKind::Sdl},
                         Case{"pulse", true, false, OutputKind::SoundServer},
                         Case{"pulse", false, true, OutputKind::Sdl},  // built without it (other systems)
                         Case{"something else", true, false, OutputKind::Sdl}}) {
        bool asked = false;
        const OutputKind got = audio::chooseOutput(QString::fromLatin1(c.setting), c.built, [&] {
            asked = true;
            return c.answers;
        });
        EXPECT_EQ(got, c.want) << c.setting << " built " << c.built << " answers " << c.answers;
        if (QString::fromLatin1(c.setting).trimmed().size()) {
            EXPECT_FALSE(asked && QString::fromLatin1(c.setting).trimmed().toLower() != "something else")
                << "a forced choice asks no server: " << c.setting;
        }
    }
}

TEST(OutputChoice, PipeWireFirstThenPulseAudioThenSdlAndTheSettingForcesAny) {
    struct Case {
        const char* setting;
        bool pwBuilt, pulseBuilt, pwAnswers, pulseAnswers;
        OutputKind want;
    };
    for (const Case c : {Case{"", true, true, true, true, OutputKind::PipeWire},
                         Case{"", true, true, false, true, OutputKind::SoundServer},
                         Case{"", true, true, false, false, OutputKind::Sdl},
                         Case{"", false, true, true, true, OutputKind::SoundServer},  // built without PipeWire's
                         Case{"pipewire", true, true, false, true, OutputKind::PipeWire},
                         Case{" PipeWire ", true, true, false, false, OutputKind::PipeWire},
                         Case{"pipewire", false, true, true, true, OutputKind::Sdl},
                         Case{"pulse", true, true, true, false, OutputKind::SoundServer},
                         Case{"sdl", true, true, true, true, OutputKind::Sdl}}) {
        bool asked = false;
        const auto answer = [&](bool a) {
            return [&asked, a] {
                asked = true;
                return a;
            };
        };
        const QString setting = QString::fromLatin1(c.setting);
        const OutputKind got =
            audio::chooseOutput(setting, c.pwBuilt, c.pulseBuilt, answer(c.pwAnswers), answer(c.pulseAnswers));
        EXPECT_EQ(got, c.want) << c.setting << " built " << c.pwBuilt << c.pulseBuilt << " answers " << c.pwAnswers
                               << c.pulseAnswers;
        if (!setting.trimmed().isEmpty()) {
            EXPECT_FALSE(asked) << "a forced choice asks no server: " << c.setting;
        }
    }
}

TEST(ChoosingPlayer, EachPlayGoesToTheOutputThatAnswersThenUnderIdentitiesOfItsOwn) {
    auto server = std::make_unique<FakePlayer>();
    auto sdl = std::make_unique<FakePlayer>();
    FakePlayer* onServer = server.get();
    FakePlayer* onSdl = sdl.get();
    onServer->automatic = onSdl->automatic = true;
    bool answers = false;
    audio::ChoosingPlayer player(
        {}, std::move(server), [&] { return answers; }, std::move(sdl));
    QList<audio::PlaybackId> started;
    QObject::connect(&player, &audio::Player::started, [&](audio::PlaybackId id, qint64) { started << id; });

    struct Step {
        bool answers;
        const char* path;
        OutputKind want;
    };
    QList<audio::PlaybackId> ids;
    for (const Step s : {Step{false, "a.wav", OutputKind::Sdl}, Step{true, "b.wav", OutputKind::SoundServer},
                         Step{true, "c.wav", OutputKind::SoundServer}, Step{false, "d.wav", OutputKind::Sdl}}) {
        answers = s.answers;
        const FakePlayer* before = player.output() == OutputKind::Sdl ? onSdl : onServer;
        const int stopsBefore = int(before->log.count(QStringLiteral("stop")));
        const audio::PlaybackId id = player.play(QString::fromLatin1(s.path));
        EXPECT_EQ(player.output(), s.want) << s.path;
        const FakePlayer* on = s.want == OutputKind::Sdl ? onSdl : onServer;
        EXPECT_TRUE(on->log.contains(QStringLiteral("play:") + s.path)) << s.path;
        if (before != on && !ids.isEmpty()) {
            EXPECT_EQ(before->log.count(QStringLiteral("stop")), stopsBefore + 1) << "the output left is cut off";
        }
        EXPECT_FALSE(ids.contains(id)) << "identities are never reused across outputs";
        ids << id;
        ASSERT_TRUE(waitUntil([&] { return started.contains(id); })) << "started comes under the identity play() gave";
    }
    EXPECT_EQ(started, ids);
}
