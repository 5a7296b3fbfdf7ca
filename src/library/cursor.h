#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace library {

// The cells of a result, packed: UTF-8 text, each cell stored as the length of the prefix it
// shares with the cell before it plus the rest. Every kBlock-th cell is stored whole, so a
// cell is found by decoding at most kBlock cells. Sorted paths share most of their bytes,
// so a million of them take a few bytes each instead of a string apiece.
class PackedCells {
public:
    static constexpr int kBlock = 16;

    void append(const char* utf8, std::size_t bytes);
    std::size_t size() const { return count_; }
    QString at(std::size_t i) const;
    void shrink();

private:
    std::vector<char> data_;
    std::vector<std::uint64_t> blocks_;  // where each block's first cell starts in data_
    std::string last_;                   // the cell appended last: the base of the next one
    std::size_t count_ = 0;
};

// A cursor over the rows of one SELECT, read once when it is opened (a snapshot).
// It stands on a row, after the last row (eof) or before the first (bof); on an empty
// cursor both are true. No move fails: callers learn the position from eof() and bof().
// Copies share the rows (they are never changed once read); each copy has its own position.
class Cursor {
public:
    // Collects the cells of a result row by row, then hands them to a cursor.
    class Builder {
    public:
        explicit Builder(int columns) : columns_(columns) {}
        void add(const char* utf8, std::size_t bytes) { cells_.append(utf8, bytes); }
        Cursor finish();

    private:
        int columns_;
        PackedCells cells_;
    };

    Cursor() = default;  // an unopened cursor: empty
    Cursor(int columns, const std::vector<QString>& cells);

    bool eof() const { return empty() || pos_ >= count_; }
    bool bof() const { return empty() || pos_ < 0; }

    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    // Stands on row k (0-based) directly; out of range goes after the last row.
    void moveTo(int k);

    int recordCount() const { return count_; }
    // The value of column i of the current row, as text. Empty when not on a row.
    QString fields(int i) const;

private:
    Cursor(int columns, std::shared_ptr<const PackedCells> cells);
    bool empty() const { return count_ == 0; }
    int columns_ = 0;
    int count_ = 0;
    int pos_ = 0;
    std::shared_ptr<const PackedCells> cells_;
};

}  // namespace library
