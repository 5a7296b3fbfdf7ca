#include "library/keying.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "library/engine_opens.h"

namespace library::keying {

namespace {

constexpr int kBusyTimeoutMs = 3000;

QByteArray untouchedUri(const QString& path) {
    QByteArray name = engineName(QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath()));
    QByteArray uri = "file://";
    if (!name.startsWith('/')) uri += '/';  // a drive letter: file:///C:/...
    uri += name.toPercentEncoding("/:");
    return uri + "?immutable=1";
}

// Opens the file, keys it with one set of settings and reads the schema: the first read decides
// whether key and settings fit (a wrong password and a foreign file look the same).
int attempt(Connection& c, const Target& target, const QByteArray& key, const cipher::Settings& settings,
            QString* detail) {
    c.close();
    const QByteArray name = target.untouched ? untouchedUri(target.at) : engineName(target.at);
    const int flags = target.untouched ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE;
    int rc = sqlite3_open_v2(name.constData(), &c.db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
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

void Connection::close() { sqlite3_close(release()); }

QByteArray engineName(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

Keys::Keys(const QString& saltFrom, const QByteArray& given)
    : password(given.constData(), given.size()),  // its own buffer, wiped here
      pinnedRaw(cipher::pinnedRawKey(password, cipher::saltOf(saltFrom))) {}

Keys::~Keys() {
    cipher::wipe(password);
    cipher::wipe(pinnedRaw);
}

Outcome keyWith(Connection& c, const Target& target, const Keys& keys, const cipher::Settings& settings) {
    Outcome out;
    out.rc = attempt(c, target, keys.forSettings(settings), settings, &out.detail);
    if (out.rc == SQLITE_OK) out.settings = &settings;
    return out;
}

Outcome keyWithFirstFit(Connection& c, const Target& target, const Keys& keys) {
    Outcome out;
    for (const cipher::Settings& settings : cipher::readOrder()) {
        out = keyWith(c, target, keys, settings);
        if (out.ok() || (out.rc & 0xff) != SQLITE_NOTADB) break;
    }
    return out;
}

Outcome keyWithFirstFit(Connection& c, const QString& path, const QByteArray& password) {
    guardEngineOpens();
    return keyWithFirstFit(c, Target{path}, Keys(path, password));
}

Outcome keyWith(Connection& c, const QString& path, const QByteArray& password, const cipher::Settings& settings) {
    guardEngineOpens();
    return keyWith(c, Target{path}, Keys(path, password), settings);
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
