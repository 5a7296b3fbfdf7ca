#pragma once
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace playback {

// A name as the file system spells it: bytes on POSIX, UTF-16 on Windows.
using NativeChar = std::filesystem::path::value_type;
using NativeName = std::basic_string_view<NativeChar>;

enum class EntryType { Unknown, Regular, Other };

// One folder's listing, one entry at a time. The type is what the listing itself said
// (Unknown when it did not say, or for a link, whose target only a query can tell).
struct FolderEntry {
    NativeName name;
    EntryType type = EntryType::Unknown;
};

// Where the names come from: the real file system, or a test's stand-in.
class FolderSource {
public:
    virtual ~FolderSource() = default;
    // Starts listing the folder; 0 or the system's error number.
    virtual int open(const QString& folder) = 0;
    // The next entry, valid until the next call; false at the end or on an error (see error()).
    virtual bool next(FolderEntry& entry) = 0;
    virtual int error() const = 0;
    // Asks the file system what the entry is, following links; on failure *errorNumber is set.
    virtual EntryType typeOf(const FolderEntry& entry, int* errorNumber) = 0;
};

// The real file system: readdir and fstatat on POSIX, the directory iterator on Windows.
std::unique_ptr<FolderSource> systemFolderSource();

// What listing one folder gave.
struct FolderScan {
    QString reason;       // empty when the folder was listed; else why not (Japanese)
    int undecodable = 0;  // matching regular files whose names are not valid text
    int otherCase = 0;    // names ending in ".wav" in other letters (".WAV", ".Wav"): not taken
};

// Lists a folder for the track list: every entry's name is tested against the pattern first,
// and only a matching name's type is asked for, and only where the listing did not tell.
// Each matching regular file's name (as UTF-8) goes to found, in listing order; found
// returns false to stop the listing there. stopped, when given, is asked before each entry
// (a slow share may list many names that do not match): true ends the listing there.
// The folder's own first matching name is also looked up once even when its type is known,
// so that a folder whose names can be read but whose files cannot be reached (no search
// permission) is reported as such instead of handing over paths that will not open.
FolderScan scanFolder(FolderSource& source, const QString& folder,
                      const std::function<bool(std::string_view utf8Name)>& found,
                      const std::function<bool()>& stopped = {});

// Why a folder could not be listed, in the user's words, from the system's error number.
QString folderReason(int errorNumber);

}  // namespace playback
