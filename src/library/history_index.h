#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace library {

// The shuffle history's track numbers held in memory, as the table has them: a number is in
// the index when the table has a row whose text is that number in plain decimal (the text a
// probe binds). Rows of any other text can never match a probe and are left out.
//
// Threads: owned by LibraryDb and used by whichever thread uses the connection.
class HistoryIndex {
public:
    bool known() const { return known_; }
    // Forgets everything: read the table again before the next question.
    void forget();
    // The table was read (or emptied): the index is now exactly it.
    void startEmpty();
    // A row of the table, as its text.
    void addText(std::string_view text);
    void add(int k);
    bool has(int k) const { return k > 0 && static_cast<std::size_t>(k) < has_.size() && has_[k]; }
    int size() const { return size_; }

private:
    std::vector<bool> has_;
    int size_ = 0;
    bool known_ = false;
};

}  // namespace library
