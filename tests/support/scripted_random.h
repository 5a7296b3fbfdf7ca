#pragma once
#include <deque>

#include "playback/trackchoice.h"

// Draws the numbers a test lines up, then repeats the last one.
class ScriptedRandom : public playback::RandomSource {
public:
    std::deque<int> next;
    int draws = 0;
    int draw(int n) override;
};
