#include <gtest/gtest.h>

#include "library/cursor.h"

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
        MoveCase{"opens_on_first", 3, {}, "1"},
        MoveCase{"next_from_row", 3, {N}, "2"},
        MoveCase{"next_from_last_is_eof", 3, {L, N}, "eof"},
        MoveCase{"next_after_eof_stays", 3, {L, N, N}, "eof"},
        MoveCase{"previous_after_eof_is_last", 3, {L, N, N, P}, "3"},
        MoveCase{"previous_from_first_is_bof", 3, {P}, "bof"},
        MoveCase{"previous_before_bof_stays", 3, {P, P}, "bof"},
        MoveCase{"next_from_bof_is_first", 3, {P, P, N}, "1"},
        MoveCase{"first_from_eof", 3, {L, N, F}, "1"},
        MoveCase{"last_from_bof", 3, {P, L}, "3"},
        MoveCase{"first_from_bof", 3, {P, F}, "1"},
        MoveCase{"last_from_eof", 3, {L, N, L}, "3"},
        MoveCase{"single_row_next_eof", 1, {N}, "eof"},
        MoveCase{"single_row_prev_bof", 1, {P}, "bof"},
        MoveCase{"empty_opens_both", 0, {}, "both"},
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

}  // namespace
