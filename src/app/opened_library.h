#pragma once
#include <memory>

#include "library/cursor.h"
#include "library/librarydb.h"

// data.mdb opened, with its folder table as read right after: the main window's first fill
// shows these rows instead of reading the same rows again.
struct OpenedLibrary {
    std::unique_ptr<library::LibraryDb> db;
    library::Cursor folders;
};
