#include "library/cipher.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include "library/sidefile.h"

namespace library::cipher {

namespace {

QString askVersion() {
    // Any connection answers; an in-memory one touches no file.
    sqlite3* db = nullptr;
    QString version;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        quietLog(db);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA cipher_version;", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            version = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return version;
}

QByteArray pbkdf2Sha512(const QByteArray& password, const QByteArray& salt, int iterations, int length) {
    QByteArray out;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha512, password);
    for (quint32 block = 1; out.size() < length; ++block) {
        const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
        mac.reset();
        mac.addData(salt);
        mac.addData(index, 4);
        QByteArray u = mac.result();
        QByteArray sum = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < sum.size(); ++k) sum[k] = char(sum[k] ^ u[k]);
        }
        out += sum;
    }
    return out.left(length);
}

}  // namespace

QString engineVersion() {
    static const QString version = askVersion();
    return version;
}

int engineMajor() {
    static const int major = engineVersion().section(QLatin1Char('.'), 0, 0).toInt();
    return major;
}

const Settings& pinned() {
    // SQLCipher 4 reaches the old format through its compatibility switch, which must come
    // right after the key; the page size follows it, since the switch resets it. SQLCipher 3
    // has that format as its defaults: the iteration count is pinned anyway.
    static const Settings settings =
        engineMajor() >= 4
            ? Settings{"pinned", {"PRAGMA cipher_compatibility = 3;", "PRAGMA cipher_page_size = 4096;"}, true}
            : Settings{"pinned", {"PRAGMA kdf_iter = 64000;", "PRAGMA cipher_page_size = 4096;"}, true};
    return settings;
}

const std::vector<Settings>& readOrder() {
    static const std::vector<Settings> order = [] {
        std::vector<Settings> o{pinned()};
        if (engineMajor() >= 4) o.push_back(Settings{"engine defaults", {"PRAGMA cipher_page_size = 4096;"}});
        return o;
    }();
    return order;
}

int apply(sqlite3* db, const Settings& settings) {
    for (const char* sql : settings.pragmas) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

void quietLog(sqlite3* db) {
    // SQLCipher 4.6 writes its errors to the terminal by their source whatever the level says;
    // SQLCipher 3 knows neither setting and ignores them.
    sqlite3_exec(db, "PRAGMA cipher_log_level = NONE; PRAGMA cipher_log_source = NONE;", nullptr, nullptr, nullptr);
}

void wipe(QByteArray& secret) {
    if (secret.isEmpty()) return;
    // Through a volatile pointer: a plain fill right before the buffer is freed may be dropped.
    volatile char* p = secret.data();
    for (qsizetype i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

QByteArray saltOf(const QString& path) {
    const QByteArray salt = sidefile::readStart(path, 16);
    return salt.size() == 16 ? salt : QByteArray();
}

bool madeWithSqlcipher4Defaults(const QString& path, const QByteArray& key) {
    // SQLCipher 4's first page: a 16-byte salt, the encrypted rest, then 80 reserved bytes
    // holding a 16-byte IV and a 64-byte HMAC-SHA512 over everything after the salt up to the
    // HMAC, followed by the page number (little-endian). The HMAC key is derived from the
    // encryption key with the salt masked by 0x3a and two iterations.
    constexpr int kPage = 4096, kSalt = 16, kHmac = 64;
    const QByteArray page = sidefile::readStart(path, kPage);
    if (page.size() != kPage) return false;
    const QByteArray salt = page.left(kSalt);
    const QByteArray encryptionKey = pbkdf2Sha512(key, salt, 256000, 32);
    QByteArray hmacSalt = salt;
    for (char& c : hmacSalt) c = char(c ^ 0x3a);
    const QByteArray hmacKey = pbkdf2Sha512(encryptionKey, hmacSalt, 2, 32);
    QMessageAuthenticationCode mac(QCryptographicHash::Sha512, hmacKey);
    mac.addData(page.mid(kSalt, kPage - kSalt - kHmac));
    const char pageNumber[4] = {1, 0, 0, 0};
    mac.addData(pageNumber, 4);
    return mac.result() == page.right(kHmac);
}

}  // namespace library::cipher
