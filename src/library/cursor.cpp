#include "library/cursor.h"

#include <algorithm>

namespace library {

namespace {

void putLength(std::vector<char>& out, std::size_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7f) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

std::size_t takeLength(const char*& p) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        n |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return n;
    }
}

}  // namespace

void PackedCells::append(const char* utf8, std::size_t bytes) {
    std::size_t shared = 0;
    if (count_ % kBlock == 0) {
        blocks_.push_back(data_.size());
    } else {
        const std::size_t most = std::min(bytes, last_.size());
        while (shared < most && last_[shared] == utf8[shared]) ++shared;
    }
    putLength(data_, shared);
    putLength(data_, bytes - shared);
    data_.insert(data_.end(), utf8 + shared, utf8 + bytes);
    last_.resize(shared);
    last_.append(utf8 + shared, bytes - shared);
    ++count_;
}

QString PackedCells::at(std::size_t i) const {
    if (i >= count_) return {};
    const char* p = data_.data() + blocks_[i / kBlock];
    std::string text;
    for (std::size_t k = i - i % kBlock;; ++k) {
        const std::size_t shared = takeLength(p);
        const std::size_t rest = takeLength(p);
        text.resize(shared);
        text.append(p, rest);
        p += rest;
        if (k == i) break;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void PackedCells::shrink() {
    data_.shrink_to_fit();
    blocks_.shrink_to_fit();
    last_ = std::string();
}

Cursor Cursor::Builder::finish() {
    cells_.shrink();
    return Cursor(columns_, std::make_shared<const PackedCells>(std::move(cells_)));
}

Cursor::Cursor(int columns, const std::vector<QString>& cells) {
    Builder builder(columns);
    for (const QString& cell : cells) {
        const QByteArray utf8 = cell.toUtf8();
        builder.add(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    *this = builder.finish();
}

Cursor::Cursor(int columns, std::shared_ptr<const PackedCells> cells)
    : columns_(columns),
      count_(columns > 0 ? static_cast<int>(cells->size() / static_cast<std::size_t>(columns)) : 0),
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
    return cells_->at(static_cast<std::size_t>(pos_) * static_cast<std::size_t>(columns_) +
                      static_cast<std::size_t>(i));
}

}  // namespace library
