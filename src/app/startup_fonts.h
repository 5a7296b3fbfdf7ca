#pragma once
#include <thread>

// Reads the system's font configuration on a thread of its own from the first lines of main():
// while the application connects to the display, fontconfig parses its files and maps its
// caches (~10 ms), so the window's first text finds them ready. Where the program is built
// without fontconfig this does nothing. Destroying it waits for the thread, which touches
// nothing of the program's own.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    // Waits for the thread now: before the application object goes where Qt may never have
    // asked fontconfig for anything (it then tears down what the thread made, unsynchronised).
    void wait();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

private:
    std::thread thread_;
};
