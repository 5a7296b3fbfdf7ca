#include "playback/trackchoice.h"

#include <QDateTime>
#include <QTime>

namespace playback {

using library::Stmt;

TimeMixedRandom::TimeMixedRandom() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch())};
    generator_.seed(seed);
}

int TimeMixedRandom::draw(int n) {
    if (n <= 1) return 1;
    // Mix the time of day into the running state rather than restarting from the clock.
    const auto now = static_cast<std::uint64_t>(QTime::currentTime().msecsSinceStartOfDay());
    const auto nanos = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    std::seed_seq seed{static_cast<unsigned>(generator_()), static_cast<unsigned>(generator_() >> 32),
                       static_cast<unsigned>(now), static_cast<unsigned>(nanos >> 7)};
    generator_.seed(seed);
    std::uniform_int_distribution<int> uniform(1, n);
    return uniform(generator_);
}

Direction directionFrom(int value) {
    if (value == 1) return Direction::Next;
    if (value == 2) return Direction::Previous;
    return Direction::Current;
}

void shufflechoice(library::Cursor& trackcursor, library::LibraryDb& db, RandomSource& random) {
    trackcursor.moveLast();
    const int n = trackcursor.recordCount();
    int attempt = 1;
    int k = 1;
    for (;;) {
        k = random.draw(n);
        const QString number = QString::number(k);
        library::Cursor historyprobe = db.openRecordset(Stmt::historysel, {number});
        if (historyprobe.eof()) {
            db.execute(Stmt::historyins, {number});
            break;
        }
        if (++attempt > n) {
            db.execute(Stmt::historydel);
            attempt = 1;
        }
    }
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
