#include "library/keying.h"

#include <sqlite3.h>

#include <QFile>

#include "library/sidefile.h"

namespace library::keying {

namespace {

constexpr int kBusyTimeoutMs = 3000;

// The engine takes file names as UTF-8 on Windows; elsewhere, the bytes the file system uses.
QByteArray engineName(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// The key for each attempt: the password, or the key derived from it under the pinned settings
// (derived once for every attempt, and wiped with the password's copy at the end).
struct Keys {
    QByteArray password, pinnedRaw;
    Keys(const QString& path, const QByteArray& given)
        : password(given), pinnedRaw(cipher::pinnedRawKey(given, cipher::saltOf(path))) {}
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() {
        cipher::wipe(password);
        cipher::wipe(pinnedRaw);
    }
    const QByteArray& forSettings(const cipher::Settings& s) const {
        return s.pinnedKdf && !pinnedRaw.isEmpty() ? pinnedRaw : password;
    }
};

// Opens the file, keys it with one set of settings and reads the schema: the first read decides
// whether key and settings fit (a wrong password and a foreign file look the same).
int attempt(Connection& c, const QString& path, const QByteArray& key, const cipher::Settings& settings,
            QString* detail) {
    c.close();
    int rc = sqlite3_open_v2(engineName(path).constData(), &c.db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) cipher::quietLog(c.db);
    if (rc == SQLITE_OK) rc = sqlite3_key(c.db, key.constData(), static_cast<int>(key.size()));
    if (rc == SQLITE_OK) rc = cipher::apply(c.db, settings);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(c.db, kBusyTimeoutMs);
        rc = sqlite3_exec(c.db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        *detail = c.db ? QString::fromUtf8(sqlite3_errmsg(c.db)) : QString();
        c.close();
    }
    return rc;
}

}  // namespace

void Connection::close() {
    sqlite3_close(db);
    db = nullptr;
}

Outcome keyWithFirstFit(Connection& c, const QString& path, const QByteArray& password) {
    sidefile::guardEngineOpens();
    const Keys keys(path, password);
    Outcome out;
    for (const cipher::Settings& settings : cipher::readOrder()) {
        out.rc = attempt(c, path, keys.forSettings(settings), settings, &out.detail);
        if (out.rc == SQLITE_OK) {
            out.settings = &settings;
            break;
        }
        if ((out.rc & 0xff) != SQLITE_NOTADB) break;
    }
    return out;
}

Outcome keyWith(Connection& c, const QString& path, const QByteArray& password, const cipher::Settings& settings) {
    sidefile::guardEngineOpens();
    const Keys keys(path, password);
    Outcome out;
    out.rc = attempt(c, path, keys.forSettings(settings), settings, &out.detail);
    if (out.rc == SQLITE_OK) out.settings = &settings;
    return out;
}

QString integrityCheck(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return result;
}

}  // namespace library::keying
