#pragma once
#include <QByteArray>
#include <QString>
#include <utility>

#include "library/cipher.h"

struct sqlite3;

// Keying a connection to a library file: with the password's bytes, or under the pinned settings
// with the key derived from them (cipher::pinnedRawKey), and with the first cipher settings of
// cipher::readOrder() under which the file's schema can be read. The program's open
// (librarydb_open.cpp) and the tools that work on a library file themselves (makedb --rekey)
// both key through here.
//
// Threads: any thread; a connection is used by one thread at a time.
namespace library::keying {

// A connection, closed at the end of its scope unless it is handed on.
struct Connection {
    sqlite3* db = nullptr;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }
    void close();
    sqlite3* release() { return std::exchange(db, nullptr); }
};

// The engine takes file names as UTF-8 on Windows; elsewhere, the bytes the file system uses
// (the same for a UTF-8 locale, and exact for names that are not text).
QByteArray engineName(const QString& path);

// What the file is keyed with: the password, or under the pinned settings the key derived from
// it with the salt of the file at saltFrom, derived once for every attempt on the file. Both
// open the file as well as the password does: wiped at the end of their scope.
struct Keys {
    QByteArray password;
    QByteArray pinnedRaw;
    Keys(const QString& saltFrom, const QByteArray& given);
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys();
    const QByteArray& forSettings(const cipher::Settings& s) const {
        return s.pinnedKdf && !pinnedRaw.isEmpty() ? pinnedRaw : password;
    }
};

// Where and how the engine opens the file to key it: read and written as the program uses it,
// or, untouched, as it lies on disk, through a connection that cannot write and looks at
// nothing beside the file (no lock, no journal or log looked at or made).
struct Target {
    QString at;
    bool untouched = false;
};

struct Outcome {
    const cipher::Settings* settings = nullptr;  // the settings that fit; null when none did
    int rc = 0;                                  // the engine's code of the last attempt
    QString detail;                              // and its own text, for the developer
    bool ok() const { return settings != nullptr; }
};

// Opens the existing file (it is never made) and keys it with the first settings that fit. An
// attempt that fails for another reason than the key (a lock, a file that cannot be read) ends
// the search: no other settings would help. The connection is closed unless a key fitted.
Outcome keyWithFirstFit(Connection& c, const Target& target, const Keys& keys);
// The same with the given settings alone.
Outcome keyWith(Connection& c, const Target& target, const Keys& keys, const cipher::Settings& settings);

// For the tools: the file at path, read and written, its opens beside it guarded first
// (guardEngineOpens).
Outcome keyWithFirstFit(Connection& c, const QString& path, const QByteArray& password);
Outcome keyWith(Connection& c, const QString& path, const QByteArray& password, const cipher::Settings& settings);

// The engine's own check of the file on the connection: "ok" when it is sound.
QString integrityCheck(sqlite3* db);

}  // namespace library::keying
