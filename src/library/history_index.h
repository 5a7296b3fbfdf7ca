#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace library {

// The shuffle history's track numbers held in memory, as the table has them: a number is in
// the index when the table has a row whose text is that number in plain decimal (the text a
// probe binds). Rows of any other text can never match a probe and are left out, and so are
// numbers past the track list's length, which no draw asks for: the index takes one bit per
// track of the list, whatever number a row of another program holds.
//
// Threads: owned by LibraryDb and used by whichever thread uses the connection.
class HistoryIndex {
public:
    bool known() const { return known_; }
    // Forgets everything: read the table again before the next question.
    void forget();
    // The table is about to be read (or was emptied) for a list of `limit` tracks: the index
    // is now exactly it.
    void startEmpty(int limit);
    // The same for the list last given.
    void startEmpty() { startEmpty(limit_); }
    int limit() const { return limit_; }
    // A row of the table, as its text.
    void addText(std::string_view text);
    void add(int k);
    bool has(int k) const { return k > 0 && static_cast<std::size_t>(k) < has_.size() && has_[k]; }
    int size() const { return size_; }
    std::size_t bitsHeld() const { return has_.size(); }

private:
    std::vector<bool> has_;
    int size_ = 0;
    int limit_ = 0;
    bool known_ = false;
};

}  // namespace library
