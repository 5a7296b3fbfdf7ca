#include "library/connection_loan.h"

namespace library {

namespace {
thread_local const ConnectionLoan* borrowed = nullptr;  // the loan this thread has borrowed
}

void ConnectionLoan::lend() {
    std::lock_guard lock(mutex_);
    ++lent_;
    anyLent_.store(true);
}

void ConnectionLoan::giveBack() {
    {
        std::lock_guard lock(mutex_);
        if (--lent_ == 0) anyLent_.store(false);
    }
    givenBack_.notify_all();
}

ConnectionLoan::Borrow::Borrow(ConnectionLoan& loan) : loan_(loan) { borrowed = &loan; }

ConnectionLoan::Borrow::~Borrow() {
    borrowed = nullptr;
    loan_.giveBack();
}

void ConnectionLoan::awaitReturn() const {
    if (!anyLent_.load() || borrowed == this) return;
    std::unique_lock lock(mutex_);
    givenBack_.wait(lock, [this] { return lent_ == 0; });
}

}  // namespace library
