#pragma once
#include <QString>
#include <cstdint>

namespace library {

// Which file a path names right now: device and inode on POSIX, volume serial number and
// file index on Windows. Two names of one file share it; a file put in another's place
// (a restored backup, a copy moved over it) does not.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool known = false;  // false when the path names no file that could be asked

    bool operator==(const FileIdentity&) const = default;
    // "device:file" for storing beside the library; fromText gives an unknown identity
    // for anything it did not write.
    QString toText() const;
    static FileIdentity fromText(const QString& text);
};

FileIdentity identityOf(const QString& path);

}  // namespace library
