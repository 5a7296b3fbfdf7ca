#pragma once

class QGuiApplication;

// How the desktop knows the program: its name and its desktop entry (Wayland and the media
// controls match windows to it). Cheap: set before any window exists.
void setDesktopIdentity(QGuiApplication& app);

// The program's icon, for window managers that take it from the window: every window has it
// from then on. Decoding the pictures costs a few ms, so the main window is drawn first.
void setWindowIcons(QGuiApplication& app);

// The desktop entry's name without ".desktop".
const char* desktopEntryName();
