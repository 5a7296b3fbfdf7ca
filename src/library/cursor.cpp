#include "library/cursor.h"

namespace library {

Cursor::Cursor(int columns, std::vector<QString> cells)
    : columns_(columns),
      count_(columns > 0 ? static_cast<int>(cells.size()) / columns : 0),
      pos_(0),
      cells_(std::move(cells)) {}

void Cursor::moveFirst() {
    if (!empty()) pos_ = 0;
}

void Cursor::moveLast() {
    if (!empty()) pos_ = count_ - 1;
}

void Cursor::moveNext() {
    if (empty()) return;
    if (pos_ < count_) ++pos_;  // from before the first row this lands on the first
}

void Cursor::movePrevious() {
    if (empty()) return;
    if (pos_ >= 0) --pos_;  // from after the last row this lands on the last
}

void Cursor::moveTo(int k) {
    if (empty()) return;
    pos_ = (k < 0 || k >= count_) ? count_ : k;
}

QString Cursor::fields(int i) const {
    if (eof() || bof() || i < 0 || i >= columns_) return {};
    return cells_[static_cast<size_t>(pos_) * columns_ + i];
}

}  // namespace library
