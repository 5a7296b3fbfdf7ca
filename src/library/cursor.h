#pragma once
#include <QString>
#include <vector>

namespace library {

// A cursor over the rows of one SELECT, read once when it is opened (a snapshot).
// It stands on a row, after the last row (eof) or before the first (bof); on an empty
// cursor both are true. No move fails: callers learn the position from eof() and bof().
class Cursor {
public:
    Cursor() = default;  // an unopened cursor: empty
    Cursor(int columns, std::vector<QString> cells);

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
    bool empty() const { return count_ == 0; }
    int columns_ = 0;
    int count_ = 0;
    int pos_ = 0;
    std::vector<QString> cells_;
};

}  // namespace library
