#include "playback/trackchoice.h"

#include <QDateTime>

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
    // The time of day in UTC: the local time would look up the time zone at every draw, which
    // costs a full-history choice (one draw per track) a quarter of a second.
    const auto now = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch() % 86'400'000);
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
