#pragma once
#include <cstdint>
#include <random>

#include "library/cursor.h"
#include "library/librarydb.h"

namespace playback {

// Draws track numbers for shuffle: uniform over 1..n.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual int draw(int n) = 0;
};

// The shuffle's random source: one generator seeded from the system's entropy, each draw
// uniform over 1..n.
class SeededRandom : public RandomSource {
public:
    SeededRandom();
    int draw(int n) override;

private:
    std::mt19937_64 generator_;
};

enum class Direction { Current = 0, Next = 1, Previous = 2 };

// The play mode: what the main window's two check boxes say.
struct Mode {
    bool repeat = false;   // repeatBox_ "繰り返し"
    bool shuffle = false;  // shuffleBox_ "シャッフル"
};

// The choice half of playrun: moves trackcursor by mode and direction (shuffle draws and
// records in the history) and says whether a track is to start. trackcursor is null when no
// list has been built yet.
bool choosetrack(library::Cursor* trackcursor, Mode mode, Direction direction, library::LibraryDb& db,
                 RandomSource& random);

// The shuffle choice alone: draws until a number not in the history comes, emptying the
// history after n collisions; records it and puts the cursor on that track. The history is
// probed in memory and written to the file once the caller is back in its event loop (see
// LibraryDb::writeHistoryLater).
void shufflechoice(library::Cursor& trackcursor, library::LibraryDb& db, RandomSource& random);

}  // namespace playback
