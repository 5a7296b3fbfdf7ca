#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <deque>
#include <map>
#include <set>

#include "playback/trackchoice.h"
#include "support/fixtures.h"
#include "support/scripted_random.h"

using library::Cursor;
using library::Stmt;
using playback::Direction;
using playback::Mode;

namespace {

Cursor tracks(int n) {
    std::vector<QString> cells;
    for (int i = 1; i <= n; ++i) cells.push_back(QStringLiteral("t%1").arg(i));
    return Cursor(1, std::move(cells));
}

std::string at(const Cursor& c) {
    if (c.eof()) return "eof";
    if (c.bof()) return "bof";
    return c.fields(0).toStdString();
}

class Choice : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<library::LibraryDb> db = fixtures::openFreshLibrary(dir);
    ScriptedRandom random;
};

struct SequentialCase {
    std::vector<Direction> before;  // moves made first
    Direction direction;
    bool starts;
    std::string at;
};

TEST_F(Choice, SequentialByDirection) {
    using D = Direction;
    const SequentialCase cases[] = {
        {{}, D::Current, true, "t1"},
        {{}, D::Next, true, "t2"},
        {{D::Next, D::Next}, D::Next, false, "eof"},          // next on the last track
        {{D::Next, D::Next, D::Next}, D::Next, false, "eof"},  // and again: stays
        {{D::Next, D::Next, D::Next}, D::Previous, true, "t3"},
        {{}, D::Previous, false, "bof"},                       // previous on the first track
        {{D::Previous}, D::Previous, false, "bof"},
        {{D::Previous}, D::Next, true, "t1"},
        {{D::Next, D::Next, D::Next}, D::Current, false, "eof"},
    };
    for (const auto& c : cases) {
        Cursor cursor = tracks(3);
        for (Direction d : c.before) playback::choosetrack(&cursor, {}, d, *db, random);
        EXPECT_EQ(playback::choosetrack(&cursor, {}, c.direction, *db, random), c.starts);
        EXPECT_EQ(at(cursor), c.at);
    }
}

TEST_F(Choice, RepeatKeepsTheCurrentTrackWhateverTheDirectionAndWinsOverShuffle) {
    Cursor cursor = tracks(3);
    cursor.moveNext();
    for (Direction d : {Direction::Next, Direction::Previous, Direction::Current}) {
        EXPECT_TRUE(playback::choosetrack(&cursor, {true, true}, d, *db, random));
        EXPECT_EQ(at(cursor), "t2");
    }
    EXPECT_EQ(random.draws, 0);
    cursor.moveLast();
    cursor.moveNext();
    EXPECT_FALSE(playback::choosetrack(&cursor, {true, false}, Direction::Next, *db, random));
}

TEST_F(Choice, NoListOrEmptyListStartsNothing) {
    Cursor empty = tracks(0);
    for (Mode m : {Mode{}, Mode{true, false}, Mode{false, true}}) {
        EXPECT_FALSE(playback::choosetrack(nullptr, m, Direction::Next, *db, random));
        EXPECT_FALSE(playback::choosetrack(&empty, m, Direction::Next, *db, random));
    }
}

TEST_F(Choice, ShuffleAvoidsDrawnTracksAndRecordsEachDraw) {
    Cursor cursor = tracks(5);
    random.next = {3, 3, 5};
    EXPECT_TRUE(playback::choosetrack(&cursor, {false, true}, Direction::Previous, *db, random));
    EXPECT_EQ(at(cursor), "t3");
    EXPECT_TRUE(playback::choosetrack(&cursor, {false, true}, Direction::Next, *db, random));
    EXPECT_EQ(at(cursor), "t5");  // 3 collided, 5 was free
    EXPECT_FALSE(db->openRecordset(Stmt::historysel, {"3"}).eof());
    EXPECT_FALSE(db->openRecordset(Stmt::historysel, {"5"}).eof());
    EXPECT_TRUE(db->openRecordset(Stmt::historysel, {"1"}).eof());
}

TEST_F(Choice, ShuffleWithOneTrackCollidesOnceEmptiesAndDrawsItAgain) {
    Cursor cursor = tracks(1);
    EXPECT_TRUE(playback::choosetrack(&cursor, {false, true}, Direction::Current, *db, random));
    EXPECT_EQ(random.draws, 1);
    EXPECT_TRUE(playback::choosetrack(&cursor, {false, true}, Direction::Next, *db, random));
    EXPECT_EQ(random.draws, 3);  // one collision, history emptied, drawn again
    EXPECT_EQ(at(cursor), "t1");
    EXPECT_FALSE(db->openRecordset(Stmt::historysel, {"1"}).eof());
}

TEST_F(Choice, RealShuffleNeverRepeatsUntilTheHistoryIsEmptied) {
    playback::SeededRandom real;
    const int n = 12;
    Cursor cursor = tracks(n);
    auto historySize = [&] {
        int rows = 0;
        for (int k = 1; k <= n; ++k) rows += db->openRecordset(Stmt::historysel, {QString::number(k)}).eof() ? 0 : 1;
        return rows;
    };
    std::set<std::string> sinceEmptied;
    int emptied = 0, longestRun = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(playback::choosetrack(&cursor, {false, true}, Direction::Next, *db, real));
        const int size = historySize();
        if (size == 1) {  // this choice emptied the history first (or it is the very first)
            if (i > 0) ++emptied;
            sinceEmptied.clear();
        }
        EXPECT_TRUE(sinceEmptied.insert(at(cursor)).second) << "repeat before the history was emptied";
        EXPECT_EQ(size, static_cast<int>(sinceEmptied.size()));
        longestRun = std::max(longestRun, size);
    }
    EXPECT_GT(emptied, 0);
    EXPECT_LE(longestRun, n);
}

TEST_F(Choice, RealShuffleIsUniformOverTheTracksNotPlayedYet) {
    playback::SeededRandom real;
    // A third of 30 tracks played: n collisions in a row (which would empty the history) come
    // once in 10^14 choices, so every pick is one of the 20 others.
    const int n = 30, choices = 4000;
    Cursor cursor = tracks(n);
    std::map<std::string, int> picked;
    for (int i = 0; i < choices; ++i) {
        // Each choice starts from the same history.
        db->writeHistoryLater(Stmt::historydel);
        for (int k = 3; k <= n; k += 3) db->writeHistoryLater(Stmt::historyins, {QString::number(k)});
        ASSERT_TRUE(playback::choosetrack(&cursor, {false, true}, Direction::Next, *db, real));
        ++picked[at(cursor)];
    }
    EXPECT_EQ(picked.size(), 20u);
    for (int k = 1; k <= n; ++k) {
        const int count = picked[QStringLiteral("t%1").arg(k).toStdString()];
        if (k % 3 == 0) {
            EXPECT_EQ(count, 0) << k;
        } else {  // 200 expected, sd 13.8: 100 away is past seven, never met by chance
            EXPECT_GT(count, 100) << k;
            EXPECT_LT(count, 300) << k;
        }
    }
}

TEST(SeededRandom, DrawsStayInRangeAndCoverIt) {
    playback::SeededRandom random;
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int k = random.draw(7);
        ASSERT_GE(k, 1);
        ASSERT_LE(k, 7);
        seen.insert(k);
    }
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(random.draw(1), 1);
}

}  // namespace
