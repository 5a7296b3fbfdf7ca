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

// Whether the file starts with a page that SQLCipher 4's default settings encrypted with this
// key (its page checksum matches). Used only to name the reason when this engine cannot read a
// file: it costs a full key derivation (about a second).
bool madeWithSqlcipher4Defaults(const QString& path, const QByteArray& key);

}  // namespace library::cipher
