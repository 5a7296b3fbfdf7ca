#pragma once
// An older name for the main window's side of the media controls, which is the window's own
// (app/main_window_controls.h); kept only until every include uses that name.
#include "app/main_window_controls.h"
