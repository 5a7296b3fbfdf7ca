#pragma once
#include <QString>

// The title of the program's own message boxes and report window.
inline QString messageTitle() { return QStringLiteral("Ｍｅｌｏｖａ"); }
