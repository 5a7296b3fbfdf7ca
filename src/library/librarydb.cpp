#include "library/librarydb.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace library {

namespace {

constexpr const char* kDefaultPassword = "Rq4tLm7Xa2";
constexpr int kBusyTimeoutMs = 3000;
// Pages of 4 KiB: a quarter of the per-page encryption work of the engine's default. Part of
// the file format: every open must use the size the file was made with.
constexpr const char* kPageSize = "PRAGMA cipher_page_size=4096;";

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// The engine takes file names as UTF-8 everywhere; elsewhere than on Windows, the bytes the
// file system uses (the same for a UTF-8 locale, and exact for names that are not text).
QByteArray engineName(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// The reason part of a message, in the words a user understands.
QString reasonFor(int rc, const char* detail) {
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
            return QStringLiteral("パスワードが違うか、このプログラムのデータベースファイルではありません。");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("ほかのプログラムが使用中でロックされています。");
        case SQLITE_READONLY:
            return QStringLiteral("読み取り専用のため書き込めません。");
        case SQLITE_FULL:
            return QStringLiteral("ディスクの空きが足りません。");
        case SQLITE_CANTOPEN:
            return QStringLiteral("ファイルを開けません。");
        case SQLITE_IOERR:
            return QStringLiteral("読み書きに失敗しました（ディスクの空きや接続を確かめてください）。");
        case SQLITE_CORRUPT:
            return QStringLiteral("ファイルが壊れています。");
        default:
            return QStringLiteral("データベースのエラーです（%1）。").arg(QString::fromUtf8(detail));
    }
}

QString openMessage(const QString& path, const QString& reason) {
    return QStringLiteral("データベースファイル「%1」を開けません。\n%2").arg(shown(path), reason);
}

}  // namespace

QString passwordSetting() {
    const QByteArray value = qgetenv("MELOVA_DB_PASSWORD");
    return value.isEmpty() ? QString::fromLatin1(kDefaultPassword) : QString::fromUtf8(value);
}

QString connectString(const QString& password) { return QStringLiteral("MS Access;PWD=") + password; }

namespace {
QByteArray passwordFrom(const QString& connect) {
    const int at = connect.indexOf(QStringLiteral("PWD="), 0, Qt::CaseInsensitive);
    return at < 0 ? QByteArray() : connect.mid(at + 4).toUtf8();
}
}  // namespace

std::unique_ptr<LibraryDb> LibraryDb::open(const QString& path, const QString& connect) {
    const QFileInfo info(path);
    if (!info.exists())
        throw LibraryError(openMessage(path, QStringLiteral("ファイルが見つかりません。")));
    if (!info.isFile())
        throw LibraryError(openMessage(path, QStringLiteral("ファイルではありません。")));
    // The file's own read-only mark counts even for a user who could write over it.
    if (!(info.permissions() & QFileDevice::WriteOwner) || !info.isWritable())
        throw LibraryError(openMessage(path, QStringLiteral("読み取り専用のため書き込めません。")));
    // The engine keeps its log beside the file.
    const QFileInfo folder(info.absolutePath());
    if (!(folder.permissions() & QFileDevice::WriteOwner) || !folder.isWritable())
        throw LibraryError(openMessage(path, QStringLiteral("ファイルのあるフォルダに書き込めません。")));

    sqlite3* raw = nullptr;
    const QByteArray native = engineName(path);
    int rc = sqlite3_open_v2(native.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = reasonFor(rc, raw ? sqlite3_errmsg(raw) : "");
        sqlite3_close(raw);
        throw LibraryError(openMessage(path, reason));
    }
    std::unique_ptr<LibraryDb> db(new LibraryDb(raw, path));
    const QByteArray key = passwordFrom(connect);
    rc = sqlite3_key(raw, key.constData(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK) throw LibraryError(openMessage(path, reasonFor(rc, sqlite3_errmsg(raw))));
    sqlite3_exec(raw, kPageSize, nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);

    // The first read decides whether the key fits; a wrong password and a foreign file
    // look the same from here.
    rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw LibraryError(openMessage(path, reasonFor(rc, sqlite3_errmsg(raw))));
    if (sqlite3_db_readonly(raw, "main") == 1)
        throw LibraryError(openMessage(path, QStringLiteral("読み取り専用のため書き込めません。")));
    // Write-ahead logging: a crash or a kill never damages the file, and the track list's
    // many small writes need no flush each. Writes to the folder table are flushed in full
    // (see execute). The log lives beside the file, so a folder we cannot write to shows here.
    sqlite3_exec(raw, "PRAGMA cache_size=-32768; PRAGMA temp_store=MEMORY;", nullptr, nullptr, nullptr);
    {
        sqlite3_stmt* mode = nullptr;
        rc = sqlite3_prepare_v2(raw, "PRAGMA journal_mode=WAL;", -1, &mode, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(mode);
        const QByteArray got =
            rc == SQLITE_ROW ? QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0))) : QByteArray();
        sqlite3_finalize(mode);
        if (got.toLower() != "wal") {
            const QString reason = rc == SQLITE_ROW || rc == SQLITE_DONE
                                       ? QStringLiteral("ファイルのあるフォルダに書き込めません。")
                                       : reasonFor(rc, sqlite3_errmsg(raw));
            throw LibraryError(openMessage(path, reason));
        }
    }
    sqlite3_exec(raw, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    // The program writes from its first Play on: a file another program holds for writing
    // is reported now, not at the first write.
    rc = sqlite3_exec(raw, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(raw, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw LibraryError(openMessage(path, reasonFor(rc, sqlite3_errmsg(raw))));
    }

    for (int i = 0; i < kStatementCount; ++i) {
        const StatementText& s = statement(static_cast<Stmt>(i));
        rc = sqlite3_prepare_v2(raw, s.sql, -1, &db->prepared_[i], nullptr);
        if (rc != SQLITE_OK) {
            const QString detail = QString::fromUtf8(sqlite3_errmsg(raw));
            const QString reason =
                detail.contains(QLatin1String("no such"))
                    ? QStringLiteral("必要な表または列がありません（%1）。").arg(detail)
                    : reasonFor(rc, sqlite3_errmsg(raw));
            throw LibraryError(openMessage(path, reason));
        }
    }
    return db;
}

LibraryDb::LibraryDb(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}

LibraryDb::~LibraryDb() {
    for (sqlite3_stmt* s : prepared_) sqlite3_finalize(s);
    sqlite3_close(db_);
}

void LibraryDb::fail(const char* name, int rc) {
    const QString reason = reasonFor(rc, sqlite3_errmsg(db_));
    throw LibraryError(QStringLiteral("データベースファイル「%1」への処理（%2）に失敗しました。\n%3")
                           .arg(shown(path_), QString::fromLatin1(name), reason));
}

sqlite3_stmt* LibraryDb::bound(Stmt id, const QStringList& values) {
    sqlite3_stmt* s = prepared_[static_cast<int>(id)];
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    const StatementText& text = statement(id);
    Q_ASSERT(values.size() == text.values);
    for (int i = 0; i < text.values && i < values.size(); ++i) {
        const QByteArray utf8 = values[i].toUtf8();
        const int rc = sqlite3_bind_text(s, i + 1, utf8.constData(), static_cast<int>(utf8.size()),
                                         SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) fail(text.name, rc);
    }
    return s;
}

void LibraryDb::execute(Stmt id, const QStringList& values) {
    // The registered folders are the user's own data: their changes reach the disk in full
    // before the statement returns.
    const bool durable = id == Stmt::folderins || id == Stmt::folderdel;
    if (durable) sqlite3_exec(db_, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = bound(id, values);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (durable) sqlite3_exec(db_, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_DONE) fail(statement(id).name, rc);
}

void LibraryDb::executeUtf8(Stmt id, std::string_view utf8Value) {
    Q_ASSERT(statement(id).values == 1 && id != Stmt::folderins && id != Stmt::folderdel);
    sqlite3_stmt* s = prepared_[static_cast<int>(id)];
    sqlite3_reset(s);
    int rc = sqlite3_bind_text(s, 1, utf8Value.data(), static_cast<int>(utf8Value.size()), SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    // The statement keeps pointing at the caller's value until its next use, which binds anew.
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) fail(statement(id).name, rc);
}

void LibraryDb::releaseMemory() { sqlite3_db_release_memory(db_); }

Cursor LibraryDb::openRecordset(Stmt id, const QStringList& values) {
    sqlite3_stmt* s = bound(id, values);
    const int columns = sqlite3_column_count(s);
    Cursor::Builder cells(columns);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            cells.add(text, static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
        }
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) fail(statement(id).name, rc);
    return cells.finish();
}

void LibraryDb::exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(sql, rc);
}

QString LibraryDb::integrityCheck() {
    sqlite3_stmt* s = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check;", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return result;
}

void LibraryDb::begin() { exec("BEGIN IMMEDIATE;"); }
void LibraryDb::commit() {
    const int rc = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A commit that failed may leave the transaction open: end it, or every later
        // statement would pile up in it and be lost at exit.
        if (inTransaction()) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        fail("COMMIT", rc);
    }
}
void LibraryDb::rollback() {
    if (inTransaction()) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}
bool LibraryDb::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

Transaction::~Transaction() {
    if (open_) db_.rollback();
}

void Transaction::commit() {
    db_.commit();
    open_ = false;
}

void createDatabase(const QString& path, const QString& password) {
    if (QFileInfo::exists(path))
        throw LibraryError(QStringLiteral("「%1」はすでにあります。上書きしません。").arg(shown(path)));
    sqlite3* db = nullptr;
    const QByteArray native = engineName(path);
    int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto bail = [&](int code) {
        const QString reason = reasonFor(code, db ? sqlite3_errmsg(db) : "");
        sqlite3_close(db);
        QFile::remove(path);
        throw LibraryError(QStringLiteral("データベースファイル「%1」を作れません。\n%2").arg(shown(path), reason));
    };
    if (rc != SQLITE_OK) bail(rc);
    const QByteArray key = password.toUtf8();
    if (!key.isEmpty()) {  // an empty password makes a plain, unencrypted file
        rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
        if (rc != SQLITE_OK) bail(rc);
        rc = sqlite3_exec(db, kPageSize, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) bail(rc);
    }
    const char* schema =
        "CREATE TABLE フォルダ (名称 TEXT, フォルダ TEXT);"
        "CREATE TABLE データ (名称 TEXT);"
        "CREATE TABLE リスト (リスト TEXT);"
        "CREATE INDEX フォルダ_名称 ON フォルダ (名称);"
        "CREATE INDEX フォルダ_フォルダ ON フォルダ (フォルダ);"
        "CREATE INDEX リスト_リスト ON リスト (リスト);";
    rc = sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) bail(rc);
    sqlite3_close(db);
}

}  // namespace library
