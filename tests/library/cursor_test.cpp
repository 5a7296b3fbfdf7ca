#include "library/cursor.h"

#include <gtest/gtest.h>

using library::Cursor;

namespace {

Cursor rows(int n) {
    std::vector<QString> cells;
    for (int i = 0; i < n; ++i) cells.push_back(QString::number(i + 1));
    return Cursor(1, std::move(cells));
}

// Where a cursor stands, as one word: "bof", "eof", "both" or the row's value.
std::string where(const Cursor& c) {
    if (c.eof() && c.bof()) return "both";
    if (c.eof()) return "eof";
    if (c.bof()) return "bof";
    return c.fields(0).toStdString();
}

struct MoveCase {
    const char* name;
    int rows;
    std::vector<void (Cursor::*)()> moves;
    std::string expected;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }
class CursorMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CursorMoves, StandsWhereTheMoveTableSays) {
    const MoveCase& mc = GetParam();
    Cursor c = rows(mc.rows);
    for (auto move : mc.moves) (c.*move)();
    EXPECT_EQ(where(c), mc.expected);
}

const auto N = &Cursor::moveNext;
const auto P = &Cursor::movePrevious;
const auto F = &Cursor::moveFirst;
const auto L = &Cursor::moveLast;

INSTANTIATE_TEST_SUITE_P(
    Table, CursorMoves,
    ::testing::Values(
        MoveCase{"opens_on_first", 3, {}, "1"}, MoveCase{"next_from_row", 3, {N}, "2"},
        MoveCase{"next_from_last_is_eof", 3, {L, N}, "eof"}, MoveCase{"next_after_eof_stays", 3, {L, N, N}, "eof"},
        MoveCase{"previous_after_eof_is_last", 3, {L, N, N, P}, "3"},
        MoveCase{"previous_from_first_is_bof", 3, {P}, "bof"}, MoveCase{"previous_before_bof_stays", 3, {P, P}, "bof"},
        MoveCase{"next_from_bof_is_first", 3, {P, P, N}, "1"}, MoveCase{"first_from_eof", 3, {L, N, F}, "1"},
        MoveCase{"last_from_bof", 3, {P, L}, "3"}, MoveCase{"first_from_bof", 3, {P, F}, "1"},
        MoveCase{"last_from_eof", 3, {L, N, L}, "3"}, MoveCase{"single_row_next_eof", 1, {N}, "eof"},
        MoveCase{"single_row_prev_bof", 1, {P}, "bof"}, MoveCase{"empty_opens_both", 0, {}, "both"},
        MoveCase{"empty_moves_stay", 0, {N, P, F, L, N}, "both"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Cursor, RecordCountAfterMoveLast) {
    for (int n : {1, 2, 1000}) {
        Cursor c = rows(n);
        c.moveLast();
        EXPECT_EQ(c.recordCount(), n);
        EXPECT_EQ(c.fields(0), QString::number(n));
    }
}

TEST(Cursor, FieldsOffARowAreEmptyAndMoveToPositionsDirectly) {
    Cursor c = rows(5);
    c.moveTo(3);
    EXPECT_EQ(c.fields(0), "4");
    c.moveTo(5);
    EXPECT_TRUE(c.eof());
    EXPECT_EQ(c.fields(0), "");
    c.movePrevious();
    EXPECT_EQ(c.fields(0), "5");
}

// Rows are kept packed (each cell as what it shares with the one before plus the rest):
// every row must come back exactly, wherever it falls among the blocks stored whole.
TEST(Cursor, PackedRowsComeBackExactly) {
    std::vector<QString> cells;
    for (int i = 0; i < 100; ++i) cells.push_back(QStringLiteral("/music/disc %1/track %2.wav").arg(i / 10).arg(i));
    const std::vector<std::vector<QString>> tables = {
        cells,
        {"", "", "a", "", "ab", "a", "abc", "abc"},              // empty cells, repeats, shorter after longer
        {"/m/あ.wav", "/m/い.wav", "/m/い🎵.wav", "/m/いa.wav"},  // shared bytes end inside a character
        {QString(300, 'x'), QString(300, 'x') + "y", "x"},       // lengths past one byte of length
    };
    for (const auto& table : tables) {
        const Cursor c(1, table);
        ASSERT_EQ(c.recordCount(), static_cast<int>(table.size()));
        for (int k : {0, 15, 16, 17, static_cast<int>(table.size()) - 1, 31, 32, 63, 64, 99}) {
            if (k >= static_cast<int>(table.size())) continue;
            Cursor at = c;
            at.moveTo(k);
            EXPECT_EQ(at.fields(0), table[static_cast<size_t>(k)]) << "row " << k;
        }
        Cursor walk = c;
        for (const QString& want : table) {
            EXPECT_EQ(walk.fields(0), want);
            walk.moveNext();
        }
        EXPECT_TRUE(walk.eof());
    }
}

TEST(Cursor, SeveralColumnsAndCopiesThatMoveAlone) {
    const Cursor c(2, {"B", "/c/music/", "A", "/d/audio/", "C", "/a/first/"});
    ASSERT_EQ(c.recordCount(), 3);
    Cursor a = c, b = c;
    b.moveLast();
    EXPECT_EQ(a.fields(0) + a.fields(1), "B/c/music/");
    EXPECT_EQ(b.fields(0) + b.fields(1), "C/a/first/");
    EXPECT_EQ(b.fields(2), "");
    EXPECT_EQ(b.fields(-1), "");
}

}  // namespace
