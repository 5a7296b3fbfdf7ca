#pragma once
#include <string_view>

#include "widgets/layout.h"

// The main window's design: its size and every control's place and size, in twips, by the
// control's design name (main_window.h maps those names to the members). The window is laid out
// from this table and nothing else; the layout test checks that the table names every control
// once and the built window against coordinates of its own, so a place changed here is seen.

inline constexpr int kMainWindowWidth = 6975;
inline constexpr int kMainWindowHeight = 4935;

// clang-format off
inline constexpr ControlPlace kMainWindowPlaces[] = {
    // name          left   top  width height
    // The heading band: the list's heading, its count, the add and delete buttons.
    {"Label1",        120,    90, 1215,  255},
    {"Label6",       1560,   120,  975,  255},
    {"Label5",       3240,   120, 1335,  255},
    {"Command1",     4800,    60,  975,  375},
    {"Command2",     5880,    60,  975,  375},
    // The folder list.
    {"MSFlexGrid1",   120,   480, 6735, 3255},
    // The transport row: previous, play, next, pause, stop, then shuffle and repeat.
    {"Command5",      120,  3840,  615,  375},
    {"Command3",      840,  3840,  615,  375},
    {"Command4",     1560,  3840,  615,  375},
    {"Command7",     2280,  3840,  615,  375},
    {"Command6",     3000,  3840,  615,  375},
    {"Check1",       4560,  3900, 1215,  255},
    {"Check2",       5880,  3900,  975,  255},
    // The time band: its heading, the slider, elapsed / total.
    {"Label9",        120,  4320, 1215,  255},
    {"Slider1",      1320,  4350, 3855,  255},
    {"Label7",       5280,  4320,  615,  255},
    {"Label8",       6060,  4320,  135,  255},
    {"Label2",       6240,  4320,  615,  255},
    // The file band: its heading and the path of the track heard.
    {"Label4",        120,  4620, 1215,  255},
    {"Label3",       1320,  4620, 5535,  255},
};
// clang-format on

// The table's row for the control called name; a name not in the table does not compile.
consteval const ControlPlace& mainWindowPlace(std::string_view name) { return placeIn(kMainWindowPlaces, name); }
