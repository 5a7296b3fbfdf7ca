#pragma once
#include <QString>

// Where the folder list lives. A data.mdb beside the program makes a portable copy and is
// used as it is. Otherwise the list lives in the user's data folder
// ($XDG_DATA_HOME/melova/data.mdb, by default ~/.local/share/melova/data.mdb), made from the
// template that comes with the program the first time it is missing and never overwritten.
namespace datafile {

// The file the program opens, given the folder the program runs from. Makes the per-user
// file from the template when neither it nor a portable copy exists. On failure returns an
// empty text and sets *error to a Japanese message naming the file concerned.
QString libraryPath(const QString& appDir, QString* error);

// The folder the program runs from, before the application object exists, where the system
// tells it without one (Linux: /proc/self/exe). Empty elsewhere or when it cannot be read.
QString programFolderEarly();

// $XDG_DATA_HOME/melova/data.mdb (the platform's own data folder elsewhere than on Linux).
QString userLibraryPath();

// Where a fresh copy of the list comes from: the installed template
// (<appDir>/<bin-to-data>/melova/template.mdb), or the build tree's
// (<appDir>/share/melova/template.mdb), the first that exists; the installed one when neither does.
QString templatePath(const QString& appDir);

}  // namespace datafile
