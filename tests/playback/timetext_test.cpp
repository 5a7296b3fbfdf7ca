#include <gtest/gtest.h>

#include "playback/timetext.h"
#include "playback/tracklist.h"

TEST(Timetext, MinutesAndSecondsWithHoursDropped) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "00:00"},         {9000, "00:09"},       {61000, "01:01"},   {59999, "00:59"},
        {3599999, "59:59"},   {3600000, "00:00"},    {3725000, "02:05"}, {12345, "00:12"},
        {999, "00:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(playback::timetext(ms), QString::fromLatin1(text)) << ms;
}

TEST(WavPattern, EndsInLowerCaseDotWav) {
    const std::pair<const char*, bool> cases[] = {
        {"b.wav", true},  {".wav", true},      {"A.WAV", false},     {"c.Wav", false},
        {"d.wave", false}, {"e.wav.txt", false}, {"曲 1.wav", true}, {"wav", false},
    };
    for (const auto& [name, taken] : cases)
        EXPECT_EQ(playback::matchesWavPattern(QString::fromUtf8(name)), taken) << name;
}
