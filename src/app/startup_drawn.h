#pragma once
#include <functional>

class QWidget;

// Runs action once `window` has been painted for the first time, from the event loop after
// that paint has gone to the screen: for start-up work that is no part of the window's
// pixels (its icon, the desktop's media controls). Window thread only.
void afterFirstPaint(QWidget& window, std::function<void()> action);
