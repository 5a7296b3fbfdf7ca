#include "playback/later_failures.h"

#include "library/librarydb.h"

namespace playback {

LaterFailureRelay::LaterFailureRelay(library::LibraryDb& db, QObject* parent) : QObject(parent) {
    db.setLaterFailureHandler(this, [this](const library::LibraryError& e) { emit failed(e.message()); });
}

}  // namespace playback
