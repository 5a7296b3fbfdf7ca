#pragma once
#include <QByteArray>
#include <QString>

#include "library/cipher.h"

struct sqlite3;

// Keying a connection to a library file as the program's open does: with the password's bytes,
// or under the pinned settings with the key derived from them here (cipher::pinnedRawKey), and
// with the first cipher settings of cipher::readOrder() under which the file's schema can be
// read. The engine's opens beside the file are guarded first (sidefile::guardEngineOpens).
// For the tools that work on a library file themselves (makedb --rekey).
//
// Threads: any thread; a connection is used by one thread at a time.
namespace library::keying {

// A connection, closed at the end of its scope.
struct Connection {
    sqlite3* db = nullptr;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }
    void close();
};

struct Outcome {
    const cipher::Settings* settings = nullptr;  // the settings that fit; null when none did
    int rc = 0;                                  // the engine's code of the last attempt
    QString detail;                              // and its own text, for the developer
    bool ok() const { return settings != nullptr; }
};

// Opens the existing file at path for reading and writing (it is never made) and keys it with
// the first settings that fit. An attempt that fails for another reason than the key (a lock,
// a file that cannot be read) ends the search: no other settings would help.
Outcome keyWithFirstFit(Connection& c, const QString& path, const QByteArray& password);
// The same with the given settings alone.
Outcome keyWith(Connection& c, const QString& path, const QByteArray& password, const cipher::Settings& settings);

// The engine's own check of the file on the connection: "ok" when it is sound.
QString integrityCheck(sqlite3* db);

}  // namespace library::keying
