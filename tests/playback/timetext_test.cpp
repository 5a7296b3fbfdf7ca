#include "playback/timetext.h"

#include <gtest/gtest.h>

#include "playback/trackbuild/tracklist.h"

TEST(Timetext, MinutesAndSecondsWithHoursDropped) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "00:00"},         {9000, "00:09"},       {61000, "01:01"},   {59999, "00:59"},
        {3599999, "59:59"},   {3600000, "00:00"},    {3725000, "02:05"}, {12345, "00:12"},
        {999, "00:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(playback::timetext(ms), QString::fromLatin1(text)) << ms;
}

