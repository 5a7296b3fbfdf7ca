#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window of its own goes that reports on the main window while the user goes on using
// it: beside it, clear of it (none of its controls covered) and whole on the screen.
//
// Tries, in turn, right of the main window, left of it, below and above it, each at the size
// wanted; the first that fits the screen is taken. When none does, the side with the most room
// is taken and the window made smaller to fit there, down to least. Only when not even least
// fits beside the main window anywhere does it cover part of it, then as little as it can and
// still whole on the screen. All rectangles are outer frames, in screen coordinates.
QRect frameBeside(const QRect& mainFrame, const QSize& wanted, const QSize& least, const QRect& screen);

// Puts window (a top-level widget not yet shown, or shown) beside mainWindow by frameBeside,
// on mainWindow's screen, taking its frame to be as thick as mainWindow's.
void placeBeside(QWidget* window, const QWidget* mainWindow, const QSize& least);
