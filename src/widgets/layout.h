#pragma once
#include <QLatin1String>
#include <QRect>
#include <cstddef>
#include <string_view>

// The two windows' fixed layout: every control at its designed place and size.

// Positions and sizes are designed in twips: 15 twips are one pixel at 96 dpi.
constexpr int twips(int t) { return t / 15; }

// A control's design name (its objectName) and its designed place and size, in twips.
struct ControlPlace {
    const char* name;
    int left, top, width, height;
};

// The place and size in pixels.
inline QRect pixels(const ControlPlace& p) {
    return QRect(twips(p.left), twips(p.top), twips(p.width), twips(p.height));
}

// Names a control and puts it at its designed place and size.
template <typename W>
W* place(W* w, const ControlPlace& p) {
    w->setObjectName(QLatin1String(p.name));
    w->setGeometry(pixels(p));
    return w;
}

// The row of a window's table of places for the control called name; a name not in the table
// does not compile.
template <std::size_t N>
consteval const ControlPlace& placeIn(const ControlPlace (&table)[N], std::string_view name) {
    for (const ControlPlace& p : table)
        if (name == p.name) return p;
    throw "no such control in the window's table of places";
}
