#pragma once
#include <QLatin1String>

// The two windows' fixed layout: every control at its designed place and size.

// Positions and sizes are designed in twips: 15 twips are one pixel at 96 dpi.
constexpr int twips(int t) { return t / 15; }

// Names a control and puts it at its designed place and size, given in twips.
template <typename W>
W* place(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(twips(left), twips(top), twips(width), twips(height));
    return w;
}
