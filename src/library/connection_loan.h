#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace library {

// A connection lent to another thread. From lend() on, a call from any thread but the borrower's
// waits (awaitReturn) until the borrower has given it back. lend() is called on the lending
// thread before the borrower starts; a Borrow on the borrowing thread lets its calls through and
// gives the connection back at its end (giveBack() alone, when the borrower never started).
// Threads: every member may be called from any thread; the count is guarded by mutex_.
class ConnectionLoan {
public:
    void lend();
    void giveBack();
    // Waits until a lent connection is given back, unless this thread is the borrower.
    void awaitReturn() const;

    class Borrow {
    public:
        explicit Borrow(ConnectionLoan& loan);
        ~Borrow();
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;

    private:
        ConnectionLoan& loan_;
    };

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable givenBack_;
    int lent_ = 0;                      // how many lends are out
    std::atomic<bool> anyLent_{false};  // lent_ > 0, read without the lock on every call
};

}  // namespace library
