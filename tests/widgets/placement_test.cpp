#include "widgets/placement.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Case {
    const char* name;
    QRect main;    // the main window's frame
    QRect screen;  // the screen's available area
    QSize wanted;
    QSize least;
    const char* side;  // where the frame should end up: right, left, below, above, over
    bool shrunk;       // smaller than wanted
};

const QSize kWanted(560, 300);
const QSize kLeast(320, 160);
const QRect kFullHd(0, 0, 1920, 1080);

const Case kCases[] = {
    {"room on the right", QRect(100, 100, 467, 360), kFullHd, kWanted, kLeast, "right", false},
    {"at the screen's left edge", QRect(0, 200, 467, 360), kFullHd, kWanted, kLeast, "right", false},
    {"at the right edge", QRect(1450, 100, 467, 360), kFullHd, kWanted, kLeast, "left", false},
    {"low on the screen, top kept on", QRect(100, 900, 467, 360), kFullHd, kWanted, kLeast, "right", false},
    {"a panel on the left", QRect(70, 0, 467, 360), QRect(64, 27, 1856, 1053), kWanted, kLeast, "right", false},
    {"a narrow screen, room below", QRect(10, 10, 467, 360), QRect(0, 0, 800, 800), kWanted, kLeast, "below", false},
    {"a narrow screen, room above", QRect(10, 420, 467, 360), QRect(0, 0, 800, 800), kWanted, kLeast, "above", false},
    {"a small screen: shrunk beside", QRect(0, 0, 467, 360), QRect(0, 0, 800, 600), kWanted, kLeast, "below", true},
    {"a small screen, the main window low", QRect(0, 240, 467, 360), QRect(0, 0, 800, 600), kWanted, kLeast, "above",
     true},
    {"a maximised main window", QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768), kWanted, kLeast, "over", true},
    {"a second screen to the right", QRect(1920, 0, 467, 360), QRect(1920, 0, 1280, 1024), kWanted, kLeast, "right",
     false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
class Placement : public ::testing::TestWithParam<Case> {};

TEST_P(Placement, BesideTheMainWindowWholeOnTheScreen) {
    const Case& c = GetParam();
    const QRect r = frameBeside(c.main, c.wanted, c.least, c.screen);
    EXPECT_TRUE(c.screen.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_GE(r.width(), c.least.width());
    EXPECT_GE(r.height(), c.least.height());
    EXPECT_EQ(r.size() != c.wanted, c.shrunk);
    const QString side = QString::fromLatin1(c.side);
    if (side == "over") return;  // nothing beside it: whole on the screen is all there is
    EXPECT_FALSE(r.intersects(c.main));
    if (side == "right") {
        EXPECT_GT(r.left(), c.main.right());
    } else if (side == "left") {
        EXPECT_LT(r.right(), c.main.left());
    } else if (side == "below") {
        EXPECT_GT(r.top(), c.main.bottom());
    } else {
        EXPECT_LT(r.bottom(), c.main.top());
    }
    // Near it: beside means beside, not across the screen.
    const QRect near = c.main.adjusted(-40, -40, 40, 40);
    EXPECT_TRUE(near.intersects(r));
    if (side == "right" || side == "left") {  // level with its top where the screen allows
        EXPECT_EQ(r.top(), std::clamp(c.main.top(), c.screen.top(), c.screen.bottom() + 1 - r.height()));
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, Placement, ::testing::ValuesIn(kCases), [](const auto& param) {
    std::string n = param.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
