#pragma once
#include <cstdio>

// The lines bench/run reads from a benchmark: FIGURE <id> <value> <unit> target <op> <target>
// <PASS|FAIL>, and for a figure that could not be measured, FAIL with the reason.
namespace figures {

// Whether any figure of this run missed or went unmeasured: the benchmark's exit status.
inline bool& anyFailed() {
    static bool failed = false;
    return failed;
}

inline void figure(const char* id, double value, const char* unit, const char* op, double target) {
    const bool pass = (op[0] == '<' && op[1] == '=') ? value <= target
                      : op[0] == '<'                 ? value < target
                                                     : value >= target;
    anyFailed() |= !pass;
    std::printf("FIGURE %s %.3f %s target %s %g %s\n", id, value, unit, op, target, pass ? "PASS" : "FAIL");
    std::fflush(stdout);
}

inline void unmeasured(const char* id, const char* why) {
    anyFailed() = true;
    std::printf("FIGURE %s - - target - - FAIL (%s)\n", id, why);
    std::fflush(stdout);
}

}  // namespace figures
