#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "library/library_error.h"

namespace library {

// Relays the failure of a write that nobody waits for to the user: to a handler while its
// context lives, else kept for the connection's next call to throw (see
// LibraryDb::setLaterFailureHandler). Threads: the thread that has the connection; the handler
// runs on its context's thread.
class LaterFailures {
public:
    void setHandler(QObject* context, std::function<void(const LibraryError&)> handler);
    // A failure on the handler's own thread (a write left for its event loop): told at once.
    void tellHere(const LibraryError& failure);
    // A failure on another thread (a borrower's): posted to the handler's context.
    void tellFromElsewhere(const LibraryError& failure);
    bool pending() const { return kept_.has_value(); }
    // Throws a failure that was told to nobody, once.
    void throwPending();

private:
    bool handled() const { return handler_ && context_; }

    std::optional<LibraryError> kept_;  // told to nobody yet: thrown by the next call
    std::function<void(const LibraryError&)> handler_;
    QPointer<QObject> context_;
};

}  // namespace library
