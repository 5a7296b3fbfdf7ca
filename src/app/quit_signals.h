#pragma once
#include <functional>

// SIGTERM, SIGINT and SIGHUP end the program the way its close box does. The handler only
// writes a byte to a pipe; the window thread reads it in its event loop (any loop, a modal
// box's included) and runs the action there. Elsewhere than POSIX this does nothing.
namespace quitsignals {

// Catches the signals from now on; call it first thing, and again once the application
// object exists (a signal before that waits). Calling it more often does nothing.
void install();
// What a caught signal does (on the window thread); empty: ends every event loop running
// (QCoreApplication::exit(0)). A signal caught before any loop runs waits for one.
void setAction(std::function<void()> action);
// The signals' default again: from now on one ends the program at once.
void release();

}  // namespace quitsignals
