#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

// The cipher settings of data.mdb. The file's format is pinned rather than left to the
// engine's defaults, which changed between SQLCipher 3 and 4: the pinned format (SQLCipher 3's
// PBKDF2-HMAC-SHA1 with 64,000 iterations and HMAC-SHA1, pages of 4 KiB) reads and writes on
// both. Pages of 4 KiB also cost a quarter of the per-page work of SQLCipher 3's default size.

struct sqlite3;

namespace library::cipher {

struct Settings {
    const char* name;
    std::vector<const char*> pragmas;  // run in order right after the key
    bool pinnedKdf = false;            // the key derivation is the pinned one (see pinnedRawKey)
};

// The major version of the linked SQLCipher: 3 or 4 (or later).
int engineMajor();
// The version text the engine reports, such as "3.4.1" or "4.6.1 community".
QString engineVersion();

// The settings a new file is made with.
const Settings& pinned();
// The settings to try, in order, on an existing file: the pinned ones, then the engine's own
// defaults where those differ (files made by earlier builds on SQLCipher 4).
const std::vector<Settings>& readOrder();

// Runs the settings' statements on a freshly keyed connection. Returns the engine's code.
int apply(sqlite3* db, const Settings& settings);

// Keeps the engine's own log off the terminal (SQLCipher 4.6 and later write failures such as a
// wrong key's "hmac check failed" to standard error): the program says what went wrong in its
// own words. Run on a connection before its key; earlier engines ignore it.
void quietLog(sqlite3* db);

// The key the engine derives from the password under the pinned settings (PBKDF2-HMAC-SHA1,
// 64,000 iterations, 32 bytes over the file's 16-byte salt), as the engine's raw-key text
// x'...'. Keying with it skips the engine's own derivation, the slowest step of opening the
// file (~40 ms through OpenSSL 3's generic interface, a few ms here); the file is the same.
// Empty when the password is empty or this build cannot derive the key itself.
QByteArray pinnedRawKey(const QByteArray& password, const QByteArray& salt);

// Overwrites a password or key held in secret with zeros and empties it.
void wipe(QByteArray& secret);

// The file's salt: its first 16 bytes, the only ones stored unencrypted. Empty when the file
// is shorter or cannot be read.
QByteArray saltOf(const QString& path);

// Whether the file starts with a page that SQLCipher 4's default settings encrypted with this
// key (its page checksum matches). Used only to name the reason when this engine cannot read a
// file: it costs a full key derivation (about a second).
bool madeWithSqlcipher4Defaults(const QString& path, const QByteArray& key);

}  // namespace library::cipher
