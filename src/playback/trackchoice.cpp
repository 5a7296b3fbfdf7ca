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
    mix_ = generator_();
    clock_.start();
}

namespace {
std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}
}  // namespace

int TimeMixedRandom::draw(int n) {
    if (n <= 1) return 1;
    // Mix the time of day into the running state rather than restarting from the clock:
    // draws within the same clock tick still differ, and none repeats because of it.
    const auto now = static_cast<std::uint64_t>(QTime::currentTime().msecsSinceStartOfDay());
    mix_ = splitmix64(mix_ ^ now ^ static_cast<std::uint64_t>(clock_.nsecsElapsed()));
    struct Mixed {
        using result_type = std::uint64_t;
        std::mt19937_64& g;
        std::uint64_t m;
        static constexpr result_type min() { return 0; }
        static constexpr result_type max() { return ~result_type{0}; }
        result_type operator()() { return g() ^ m; }  // xor with a fixed value keeps it uniform
    } mixed{generator_, mix_};
    std::uniform_int_distribution<int> uniform(1, n);
    return uniform(mixed);
}

void shufflechoice(library::Cursor& trackcursor, library::LibraryDb& db, RandomSource& random) {
    trackcursor.moveLast();  // the count of a recordset is known only once it has been walked to its end
    const int n = trackcursor.recordCount();
    // One transaction around the probes: each statement alone would take and drop the
    // file's locks again.
    library::Transaction transaction(db);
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
    transaction.commit();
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
