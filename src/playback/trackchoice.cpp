#include "playback/trackchoice.h"

namespace playback {

using library::Stmt;

SeededRandom::SeededRandom() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    generator_.seed(seed);
}

int SeededRandom::draw(int n) {
    if (n <= 1) return 1;
    return std::uniform_int_distribution<int>(1, n)(generator_);
}

void shufflechoice(library::Cursor& trackcursor, library::LibraryDb& db, RandomSource& random) {
    const int n = trackcursor.recordCount();
    // The probes ask the history's index in memory and the writes are left for right after the
    // track has been started: the pick is known without a wait for the disk.
    const library::HistoryIndex& history = db.history(n);
    int attempt = 1;
    int k = 1;
    for (;;) {
        k = random.draw(n);
        if (!history.has(k)) break;
        if (++attempt > n) {
            db.writeHistoryLater(Stmt::historydel);
            attempt = 1;
        }
    }
    db.writeHistoryLater(Stmt::historyins, {QString::number(k)});
    trackcursor.moveTo(k - 1);
}

bool choosetrack(library::Cursor* trackcursor, Mode mode, Direction direction, library::LibraryDb& db,
                 RandomSource& random) {
    if (!trackcursor || (trackcursor->eof() && trackcursor->bof())) return false;
    if (mode.repeat) {
        // no move
    } else if (mode.shuffle) {
        shufflechoice(*trackcursor, db, random);
    } else if (direction == Direction::Next) {
        if (trackcursor->eof()) return false;
        trackcursor->moveNext();
        if (trackcursor->eof()) return false;
    } else if (direction == Direction::Previous) {
        if (trackcursor->bof()) return false;
        trackcursor->movePrevious();
        if (trackcursor->bof()) return false;
    }
    return !trackcursor->eof() && !trackcursor->bof();
}

}  // namespace playback
