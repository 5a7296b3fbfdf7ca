// Lending the connection to another thread (see LibraryDb::lend).
#include "library/librarydb.h"

namespace library {

namespace {
thread_local const LibraryDb* borrowed = nullptr;  // the connection this thread has borrowed
}

void LibraryDb::lend() {
    std::lock_guard lock(lendMutex_);
    ++lent_;
    anyLent_.store(true);
}

void LibraryDb::giveBack() {
    {
        std::lock_guard lock(lendMutex_);
        if (--lent_ == 0) anyLent_.store(false);
    }
    givenBack_.notify_all();
}

LibraryDb::Borrow::Borrow(LibraryDb& db) : db_(db) { borrowed = &db; }

LibraryDb::Borrow::~Borrow() {
    borrowed = nullptr;
    db_.giveBack();
}

void LibraryDb::awaitReturn() const {
    if (!anyLent_.load() || borrowed == this) return;
    std::unique_lock lock(lendMutex_);
    givenBack_.wait(lock, [this] { return lent_ == 0; });
}

}  // namespace library
