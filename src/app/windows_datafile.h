#pragma once
#include <QString>

// Where the folder list lives on Windows (see datafile.h): data.mdb beside melova.exe is the
// portable copy while that folder can be written; under a folder the user cannot write (Program
// Files), it is the template of the user's own %APPDATA%\Melova\data.mdb. Built on every
// system, so the tests of the probe run everywhere; only the folder lookup is Windows' own.
namespace windowsdata {

// Whether a new file can be made in folder: one is made there and removed at once (asking the
// system's access rules would miss a read-only medium, a full share and what virtualises).
bool folderWritable(const QString& folder);

// The user's roaming application data folder: %APPDATA% (normally C:\Users\<name>\AppData\Roaming),
// or the system's roaming folder where the variable is unset; without a trailing separator.
// Empty where there is neither.
QString roamingFolder();

// <roamingFolder>\Melova\data.mdb in Windows form.
QString userLibraryPath();

}  // namespace windowsdata
