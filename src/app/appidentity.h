#pragma once

class QGuiApplication;

// How the desktop knows the program: its name, its desktop entry (Wayland and the media
// controls match windows to it) and its icon for window managers that take it from the window.
void setDesktopIdentity(QGuiApplication& app);

// The desktop entry's name without ".desktop".
const char* desktopEntryName();
