#include "library/later_failures.h"

#include <utility>

namespace library {

void LaterFailures::setHandler(QObject* context, std::function<void(const LibraryError&)> handler) {
    context_ = context;
    handler_ = std::move(handler);
}

void LaterFailures::tellHere(const LibraryError& failure) {
    if (handled()) {
        handler_(failure);
    } else {
        kept_ = failure;
    }
}

void LaterFailures::tellFromElsewhere(const LibraryError& failure) {
    if (handled()) {
        // On the handler's own thread, and only while its context lives.
        QMetaObject::invokeMethod(
            context_.data(), [handler = handler_, failure] { handler(failure); }, Qt::QueuedConnection);
    } else {
        kept_ = failure;  // read by the next call, which first waits for the connection
    }
}

void LaterFailures::throwPending() {
    if (!kept_) return;
    const LibraryError failure = std::move(*kept_);
    kept_.reset();
    throw failure;
}

}  // namespace library
