// Which output the program plays through, by its setting and whether a sound server answers.
#include "audio/player_choice.h"

#include <gtest/gtest.h>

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
