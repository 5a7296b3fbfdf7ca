#pragma once
#include <utility>
#include <vector>

#include "playback/player_report.h"

namespace playback {

// The player's reports that come while the library is lent to a build: they wait here, in
// the order they came, and are handed on once the build has returned, so that they are
// handled against the new list. Window thread only.
class HeldReports {
public:
    // From now on every report is held.
    void close() { closed_ = true; }
    // False when the report may be handled now; else it is kept.
    bool hold(const PlayerReport& r) {
        if (!closed_) return false;
        held_.push_back(r);
        return true;
    }
    // Hands what was held to deliver, in order; a report it hands in again is not held.
    template <typename Deliver>
    void open(Deliver&& deliver) {
        closed_ = false;
        const std::vector<PlayerReport> held = std::exchange(held_, {});
        for (const PlayerReport& r : held) deliver(r);
    }
    int size() const { return static_cast<int>(held_.size()); }

private:
    bool closed_ = false;
    std::vector<PlayerReport> held_;
};

}  // namespace playback
