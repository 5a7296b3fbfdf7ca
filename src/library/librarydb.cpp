#include "library/librarydb.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QThread>
#include <utility>

#include "library/cipher.h"
#include "library/sidefile.h"

namespace library {

namespace {

constexpr int kBusyTimeoutMs = 3000;

// How far a write reaches the disk before it counts as done, by the table it is about. The
// registered folders are the user's own data: flushed in full. Every other write is flushed once
// the journal and once the file: each commit rewrites the file's first page, which the folder list
// depends on as much as any, so no write may leave it torn by a power cut. (Not flushing the
// shuffle history would save a little per choice, at the price of the folder list.)
const char* flushFor(Stmt id) {
    switch (id) {
        case Stmt::foldersel:
        case Stmt::folderins:
        case Stmt::folderdel:
            return "PRAGMA synchronous=FULL;";
        case Stmt::tracksel:
        case Stmt::trackins:
        case Stmt::trackdel:
        case Stmt::historysel:
        case Stmt::historyins:
        case Stmt::historydel:
        case Stmt::historyall:
            break;
    }
    return "PRAGMA synchronous=NORMAL;";
}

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

QString doingOf(Stmt id) { return QString::fromUtf8(statement(id).doing); }

QString writeMessage(const QString& path, const QString& doing, const QString& reason) {
    return QStringLiteral("データベースファイル「%1」での%2に失敗しました。\n%3").arg(shown(path), doing, reason);
}

// A write that was not begun: nothing of it reached the file.
QString refusedMessage(const QString& path, const QString& doing, const QString& reason) {
    return QStringLiteral("データベースファイル「%1」での%2を行いませんでした。何も書き込んでいません。\n%3")
        .arg(shown(path), doing, reason);
}

std::string detail(const char* name, int rc = SQLITE_OK) {
    std::string d = name;
    if (rc != SQLITE_OK) d += " rc=" + std::to_string(rc);
    return d;
}

// What stands under a name beside the file that only an own file of this program's or the
// engine's may hold, and what the user can do about it.
QString sideReason(const QString& side, sidefile::Kind kind, const QString& then) {
    return QStringLiteral(
               "隣の「%1」は、このプログラムが書き込みのたびに使うファイルの名前ですが、今そこには%2があります。\n"
               "「%1」を取り除いてから、%3。")
        .arg(shown(side), sidefile::describe(kind), then);
}

QString openMessage(const QString& path, const QString& reason) {
    return QStringLiteral("データベースファイル「%1」を開けません。\n%2").arg(shown(path), reason);
}

}  // namespace

QString journalOwnerPath(const QString& path) { return path + QStringLiteral("-journal-owner"); }
QString journalPath(const QString& path) { return path + QStringLiteral("-journal"); }


namespace {

QByteArray passwordFrom(const QString& connect) {
    const int at = connect.indexOf(QStringLiteral("PWD="), 0, Qt::CaseInsensitive);
    return at < 0 ? QByteArray() : passwordBytes(connect.mid(at + 4));
}

QString walPath(const QString& path) { return path + QStringLiteral("-wal"); }
QString walIndexPath(const QString& path) { return path + QStringLiteral("-shm"); }

// A connection that is closed unless it is handed on.
struct Connection {
    sqlite3* db = nullptr;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { sqlite3_close(db); }
    sqlite3* release() { return std::exchange(db, nullptr); }
};

// The engine's URI for a connection that only reads the file as it lies on disk: no lock, no
// journal or log is looked at or made, nothing beside the file is created.
QByteArray untouchedUri(const QString& path) {
    QByteArray name = engineName(QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath()));
    QByteArray uri = "file://";
    if (!name.startsWith('/')) uri += '/';  // a drive letter: file:///C:/...
    uri += name.toPercentEncoding("/:");
    return uri + "?immutable=1";
}

// What the file is keyed with: the password, or under the pinned settings the key derived from
// it here (see cipher::pinnedRawKey), derived once for every attempt on the file.
struct Keys {
    QByteArray password;
    QByteArray pinnedRaw;
    Keys() = default;
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() {  // both open the file as well as the password setting does: gone once it is open
        cipher::wipe(password);
        cipher::wipe(pinnedRaw);
    }
    const QByteArray& forSettings(const cipher::Settings& s) const {
        return s.pinnedKdf && !pinnedRaw.isEmpty() ? pinnedRaw : password;
    }
};

struct Verdict {
    int rc = SQLITE_OK;
    QString detail;
};

// Opens the file, keys it with one set of cipher settings and reads the schema: the first read
// decides whether key and settings fit (a wrong password and a foreign file look the same).
Verdict tryKey(Connection& c, const QString& path, const Keys& keys, const cipher::Settings& settings, bool untouched) {
    sqlite3_close(c.release());
    const QByteArray& key = keys.forSettings(settings);
    const QByteArray name = untouched ? untouchedUri(path) : engineName(path);
    const int flags = untouched ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE;
    int rc = sqlite3_open_v2(name.constData(), &c.db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) cipher::quietLog(c.db);
    if (rc == SQLITE_OK) rc = sqlite3_key(c.db, key.constData(), static_cast<int>(key.size()));
    if (rc == SQLITE_OK) rc = cipher::apply(c.db, settings);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(c.db, kBusyTimeoutMs);
        rc = sqlite3_exec(c.db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    }
    return {rc, rc == SQLITE_OK || !c.db ? QString() : QString::fromUtf8(sqlite3_errmsg(c.db))};
}

// Keys the file with the first settings that fit; throws when none does.
const cipher::Settings& keyWithFirstFit(Connection& c, const QString& path, const Keys& keys, bool untouched) {
    Verdict last;
    for (const cipher::Settings& settings : cipher::readOrder()) {
        last = tryKey(c, path, keys, settings, untouched);
        if (last.rc == SQLITE_OK) return settings;
        if ((last.rc & 0xff) != SQLITE_NOTADB) break;  // locked, unreadable...: no other settings help
    }
    sqlite3_close(c.release());
    if ((last.rc & 0xff) != SQLITE_NOTADB)
        throw LibraryError(openMessage(path, reasonFor(last.rc, last.detail.toUtf8().constData())));
    if (cipher::engineMajor() < 4 && cipher::madeWithSqlcipher4Defaults(path, keys.password))
        throw LibraryError(openMessage(
            path, QStringLiteral("このファイルは SQLCipher 4 の既定の設定で作られていて、この環境の SQLCipher %1 では"
                                 "読めません。SQLCipher 4 のある環境で開いてください（ファイルはそのままです）。")
                      .arg(cipher::engineVersion())));
    throw LibraryError(openMessage(path, reasonFor(SQLITE_NOTADB, "")));
}

// Prepares every statement of the catalogue, which proves that the tables are there.
void prepareCatalogue(sqlite3* db, const QString& path, std::array<sqlite3_stmt*, kStatementCount>& prepared) {
    for (int i = 0; i < kStatementCount; ++i) {
        const StatementText& s = statement(static_cast<Stmt>(i));
        const int rc = sqlite3_prepare_v2(db, s.sql, -1, &prepared[i], nullptr);
        if (rc != SQLITE_OK) {
            const QString detail = QString::fromUtf8(sqlite3_errmsg(db));
            const QString reason = detail.contains(QLatin1String("no such"))
                                       ? QStringLiteral("必要な表または列がありません（%1）。").arg(detail)
                                       : reasonFor(rc, sqlite3_errmsg(db));
            throw LibraryError(openMessage(path, reason));
        }
    }
}

QString pragmaText(sqlite3* db, const char* sql, int* rcOut = nullptr) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    QString value;
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))).toLower();
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    if (rcOut) *rcOut = rc;
    return value;
}

// A rollback journal beside the file is applied by the engine at the first read. That is right
// for the file's own journal, left by a kill in the middle of a write. It is wrong for the
// journal of another file that stood at this path (a backup was restored while the program ran,
// then it was killed): its pages would be written over the file that is here now. The owner
// file, written before every write, says which file the journal belongs to; a journal of
// another file is set aside under a name the engine does not look at.
// An owner file that cannot be read as one (not an own file, or larger than any this program
// writes) says nothing: the journal is then the file's own, as one without an owner file is.
// Returns the journal's new name when it was set aside.
QString setAsideForeignJournal(const QString& path, const FileIdentity& identity) {
    const QString journal = journalPath(path);
    const QString owner = journalOwnerPath(path);
    if (!sidefile::present(journal)) return QString();
    // A journal of no bytes holds nothing to apply: removed once the file is open.
    if (const auto bytes = sidefile::readSmall(journal, 0); bytes && bytes->isEmpty()) return QString();
    constexpr qsizetype kOwnerBytes = 64;  // "device:file" in decimal
    const std::optional<QByteArray> text = sidefile::readSmall(owner, kOwnerBytes);
    const FileIdentity wrote = text ? FileIdentity::fromText(QString::fromLatin1(*text)) : FileIdentity{};
    if (!wrote.known || wrote == identity) return QString();
    QString aside = journal + QStringLiteral(".replaced");
    for (int n = 2; sidefile::present(aside); ++n) aside = journal + QStringLiteral(".replaced%1").arg(n);
    if (!sidefile::moveTo(journal, aside))
        throw LibraryError(openMessage(
            path, QStringLiteral("置き換えられる前のファイルのジャーナル「%1」が残っていて、よけられません。")
                      .arg(shown(journal))));
    sidefile::removeEntry(owner);
    return aside;
}

// Before anything is read: the names beside the file that the engine would open, and the owner
// file, hold nothing that is not an own file (a link, a FIFO, a folder...). Nothing is written.
void refuseStrangeNeighbours(const QString& path, const QString& real) {
    for (const QString& side : {journalPath(real), walPath(real), walIndexPath(real), journalOwnerPath(real)}) {
        const sidefile::Kind kind = sidefile::kindAt(side);
        if (kind == sidefile::Kind::nothing || kind == sidefile::Kind::ownFile) continue;
        // The owner file is this program's alone: what stands there is removed unless a journal
        // needs it (then it is read, safely, and removed after). A folder cannot be removed.
        if (side == journalOwnerPath(real) && kind != sidefile::Kind::folder) continue;
        throw LibraryError(openMessage(
            path, QStringLiteral("データベースファイルには何も書き込んでいません。\n") +
                      sideReason(side, kind, QStringLiteral("起動し直してください"))));
    }
}

// Left by a kill or a full disk: an owner file with no journal, a journal of no bytes (the
// engine ignores it, and would keep it until the next write). Called while this connection
// holds the file for writing, so no other program's write can be in the middle.
void removeLeftovers(const QString& real) {
    const QString journal = journalPath(real);
    if (const auto bytes = sidefile::readSmall(journal, 0); bytes && bytes->isEmpty()) sidefile::removeEntry(journal);
    if (!sidefile::present(journal)) sidefile::removeEntry(journalOwnerPath(real));
}

}  // namespace

std::unique_ptr<LibraryDb> LibraryDb::open(const QString& path, const QString& connect) {
    sidefile::guardEngineOpens();
    const QFileInfo info(path);
    if (!info.exists()) throw LibraryError(openMessage(path, QStringLiteral("ファイルが見つかりません。")));
    if (!info.isFile()) throw LibraryError(openMessage(path, QStringLiteral("ファイルではありません。")));
    if (info.size() == 0)
        throw LibraryError(openMessage(
            path,
            QStringLiteral("ファイルが空です（0 バイト）。このプログラムのデータベースファイルではありません。")));
    // The file's own read-only mark counts even for a user who could write over it.
    if (!(info.permissions() & QFileDevice::WriteOwner) || !info.isWritable())
        throw LibraryError(openMessage(path, QStringLiteral("読み取り専用のため書き込めません。")));
    // The engine follows a link to the file and keeps its journal beside the file itself.
    const QString real = info.canonicalFilePath().isEmpty() ? path : info.canonicalFilePath();
    const QFileInfo folder(QFileInfo(real).absolutePath());
    if (!(folder.permissions() & QFileDevice::WriteOwner) || !folder.isWritable())
        throw LibraryError(openMessage(path, QStringLiteral("ファイルのあるフォルダに書き込めません。")));
    refuseStrangeNeighbours(path, real);

    const FileIdentity identity = identityOf(path);
    Keys keys;
    keys.password = passwordFrom(connect);
    keys.pinnedRaw = cipher::pinnedRawKey(keys.password, cipher::saltOf(path));
    Connection c;
    // Reads on a connection that may write leave the file as it is (one in log mode gets its log
    // and index made beside it, and closing removes them again), with one exception: a journal or
    // log left beside the file is applied at the first read. Such a file is first keyed and
    // checked on a connection that cannot write at all.
    const bool leftovers = sidefile::present(journalPath(real)) || sidefile::present(walPath(real));
    const cipher::Settings* settings = nullptr;
    QString setAside;
    if (leftovers) {
        settings = &keyWithFirstFit(c, path, keys, true);
        std::array<sqlite3_stmt*, kStatementCount> probe{};
        try {
            prepareCatalogue(c.db, path, probe);
        } catch (...) {
            for (sqlite3_stmt* s : probe) sqlite3_finalize(s);
            throw;
        }
        for (sqlite3_stmt* s : probe) sqlite3_finalize(s);
        setAside = setAsideForeignJournal(real, identity);
        const Verdict v = tryKey(c, path, keys, *settings, false);
        if (v.rc != SQLITE_OK) throw LibraryError(openMessage(path, reasonFor(v.rc, v.detail.toUtf8().constData())));
    } else {
        settings = &keyWithFirstFit(c, path, keys, false);
    }
    std::unique_ptr<LibraryDb> db(new LibraryDb(c.release(), path, identity));
    db->real_ = real;
    db->setAside_ = setAside;
    sqlite3* raw = db->db_;
    prepareCatalogue(raw, path, db->prepared_);

    // Accepted. From here on the file may be written to.
    if (identityOf(path) != identity)
        throw LibraryError(openMessage(path, QStringLiteral("開いている間に別のファイルに置き換えられました。")));
    if (!sidefile::present(journalPath(real))) sidefile::removeEntry(journalOwnerPath(real));
    // Freed pages need no zeroing: the whole file is encrypted, and zeroing every page that a new
    // list frees costs a large build half a second.
    sqlite3_exec(raw, "PRAGMA cache_size=-32768; PRAGMA temp_store=MEMORY; PRAGMA secure_delete=OFF;", nullptr, nullptr,
                 nullptr);
    int rc = SQLITE_OK;
    db->foundMode_ = pragmaText(raw, "PRAGMA journal_mode;", &rc);
    if (rc != SQLITE_OK) throw LibraryError(openMessage(path, reasonFor(rc, sqlite3_errmsg(raw))));
    if (db->foundMode_ != QLatin1String("delete")) {
        // The rollback journal for the session; the file's own mode comes back at close.
        if (const auto refused = db->markWriting())
            throw LibraryError(openMessage(path, QStringLiteral("データベースファイルには何も書き込んでいません。\n") + *refused));
        const QString now = pragmaText(raw, "PRAGMA journal_mode=DELETE;", &rc);
        db->unmarkWriting();
        if (now != QLatin1String("delete"))
            throw LibraryError(openMessage(path, rc != SQLITE_OK
                                                     ? reasonFor(rc, sqlite3_errmsg(raw))
                                                     : reasonFor(SQLITE_BUSY, "")));  // another connection in log mode
    }
    // The program writes from its first Play on: a file another program holds for writing
    // is reported now, not at the first write.
    rc = sqlite3_exec(raw, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = reasonFor(rc, sqlite3_errmsg(raw));
        sqlite3_exec(raw, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw LibraryError(openMessage(path, reason), detail("BEGIN IMMEDIATE", rc));
    }
    removeLeftovers(real);
    sqlite3_exec(raw, "ROLLBACK;", nullptr, nullptr, nullptr);
    return db;
}

LibraryDb::LibraryDb(sqlite3* db, QString path, FileIdentity identity)
    : db_(db), path_(std::move(path)), identity_(identity) {}

LibraryDb::~LibraryDb() {
    awaitReturn();
    try {
        flushHistory();
    } catch (const LibraryError&) {  // the program ends: nobody is left to tell
    }
    poster_.reset();
    sqlite3_finalize(dataVersion_);
    for (sqlite3_stmt* s : prepared_) sqlite3_finalize(s);
    // Back to the mode the file was found in; closing then folds the new log into the file and
    // removes it. Not for a file that was replaced: the log would be made beside the new one.
    if (!foundMode_.isEmpty() && foundMode_ != QLatin1String("delete") && !inTransaction() &&
        identityOf(path_) == identity_ && !markWriting()) {
        const QByteArray sql = QStringLiteral("PRAGMA journal_mode=%1;").arg(foundMode_).toLatin1();
        sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
        unmarkWriting();
    }
    sqlite3_close(db_);
}

void LibraryDb::ensureSameFile(const QString& doing, const char* name) const {
    const FileIdentity now = identityOf(path_);
    if (now == identity_) return;
    const QString what = now.known ? QStringLiteral(
                                         "このプログラムが開いた後で、別のファイルに置き換えられました。\n"
                                         "今そこにあるファイルには何も書き込んでいません。")
                                   : QStringLiteral(
                                         "このプログラムが開いた後で、削除されたか移動されました。\n"
                                         "何も書き込んでいません。ファイルを元の場所に戻してください。");
    throw LibraryError(QStringLiteral("データベースファイル「%1」での%2を行いませんでした。\n%3\n"
                                      "プログラムを起動し直してから、もう一度行ってください。")
                           .arg(shown(path_), doing, what),
                       detail(name));
}

// The owner file names the file whose journal may lie beside it: written before the engine can
// make a journal, removed once the journal is gone. No flush: it guards against a kill of the
// program, after which the system still holds what was written.
std::optional<QString> LibraryDb::markWriting() const {
    // The marks the user sets count even where the system would let this user write (root).
    const QFileInfo file(real_);
    const QFileInfo folder(file.absolutePath());
    if (!(folder.permissions() & QFileDevice::WriteOwner) || !folder.isWritable())
        return QStringLiteral("ファイルのあるフォルダ「%1」が読み取り専用になっています。").arg(shown(folder.filePath()));
    if (!(file.permissions() & QFileDevice::WriteOwner) || !file.isWritable())
        return QStringLiteral("ファイルが読み取り専用になっています。");
    const QString journal = journalPath(real_);
    const QString again = QStringLiteral("もう一度行ってください");
    if (const sidefile::Kind kind = sidefile::kindAt(journal);
        kind != sidefile::Kind::nothing && kind != sidefile::Kind::ownFile)
        return sideReason(journal, kind, again);
    const QString owner = journalOwnerPath(real_);
    const sidefile::WriteResult r = sidefile::writeSmall(owner, identity_.toText().toLatin1());
    if (r.refused != sidefile::Kind::nothing) return sideReason(owner, r.refused, again);
    switch (r.error) {
        case 0:
            return std::nullopt;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return reasonFor(SQLITE_FULL, "");
        case EACCES:
        case EPERM:
        case EROFS:
            return QStringLiteral("ファイルのあるフォルダ「%1」に書き込めません（読み取り専用になっています）。")
                .arg(shown(folder.filePath()));
        default:
            return QStringLiteral("ファイルのあるフォルダ「%1」に書き込めません（%2）。")
                .arg(shown(folder.filePath()), qt_error_string(r.error));
    }
}

void LibraryDb::markOrRefuse(const QString& doing, const char* name) const {
    if (const auto refused = markWriting()) throw LibraryError(refusedMessage(path_, doing, *refused), detail(name));
}

// A read outside a transaction first looks for a journal left by a cut-off write; under the
// journal's name the engine opens only an own file, so anything else there fails every read.
void LibraryDb::ensureReadable(const QString& doing, const char* name) const {
    if (inTransaction()) return;
    const QString journal = journalPath(real_);
    const sidefile::Kind kind = sidefile::kindAt(journal);
    if (kind == sidefile::Kind::nothing || kind == sidefile::Kind::ownFile) return;
    throw LibraryError(QStringLiteral("データベースファイル「%1」での%2を行いませんでした。\n%3")
                           .arg(shown(path_), doing, sideReason(journal, kind, QStringLiteral("もう一度行ってください"))),
                       detail(name));
}

void LibraryDb::unmarkWriting() const {
    // A journal that is still there (a commit that failed half-way) keeps its owner.
    if (!sidefile::present(journalPath(real_))) sidefile::removeEntry(journalOwnerPath(real_));
}

void LibraryDb::fail(Stmt id, int rc) { failDoing(doingOf(id), statement(id).name, rc); }

void LibraryDb::failDoing(const QString& doing, const char* name, int rc) {
    throw LibraryError(writeMessage(path_, doing, reasonFor(rc, sqlite3_errmsg(db_))), detail(name, rc));
}

sqlite3_stmt* LibraryDb::bound(Stmt id, const QStringList& values) {
    sqlite3_stmt* s = prepared_[static_cast<int>(id)];
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    const StatementText& text = statement(id);
    Q_ASSERT(values.size() == text.values);
    for (int i = 0; i < text.values && i < values.size(); ++i) {
        const QByteArray utf8 = values[i].toUtf8();
        const int rc = sqlite3_bind_text(s, i + 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) fail(id, rc);
    }
    return s;
}

bool LibraryDb::beginStatement(Stmt id) {
    writeLeftFirst();
    startBegun(id);
    const bool alone = !inTransaction();  // its own commit
    if (alone) {
        ensureSameFile(doingOf(id), statement(id).name);
        sqlite3_exec(db_, flushFor(id), nullptr, nullptr, nullptr);
        markOrRefuse(doingOf(id), statement(id).name);
    }
    return alone;
}

void LibraryDb::execute(Stmt id, const QStringList& values) {
    const bool alone = beginStatement(id);
    sqlite3_stmt* s = bound(id, values);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (alone) unmarkWriting();
    if (rc != SQLITE_DONE) fail(id, rc);
    noteHistoryWrite(id, values);
}

void LibraryDb::executeUtf8(Stmt id, std::string_view utf8Value) {
    Q_ASSERT(statement(id).values == 1 && id != Stmt::folderins && id != Stmt::folderdel);
    const bool alone = beginStatement(id);
    sqlite3_stmt* s = prepared_[static_cast<int>(id)];
    sqlite3_reset(s);
    int rc = sqlite3_bind_text(s, 1, utf8Value.data(), static_cast<int>(utf8Value.size()), SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    // The statement keeps pointing at the caller's value until its next use, which binds anew.
    sqlite3_reset(s);
    if (alone) unmarkWriting();
    if (rc != SQLITE_DONE) fail(id, rc);
}

void LibraryDb::releaseMemory() {
    awaitReturn();
    sqlite3_db_release_memory(db_);
}

Cursor LibraryDb::openRecordset(Stmt id, const QStringList& values) {
    writeLeftFirst();
    ensureReadable(doingOf(id), statement(id).name);
    startBegun(id);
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
    if (rc != SQLITE_DONE) fail(id, rc);
    return cells.finish();
}

QString LibraryDb::integrityCheck() {
    awaitReturn();
    sqlite3_stmt* s = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check;", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return result;
}

void LibraryDb::begin() {
    writeLeftFirst();
    const QString writing = QStringLiteral("書き込み");
    if (inTransaction())  // transactions do not nest
        throw LibraryError(writeMessage(path_, writing, QStringLiteral("前の処理が終わっていません。")), "BEGIN");
    ensureSameFile(writing, "BEGIN");
    // The engine's transaction starts with the first statement, which tells how far the
    // transaction's writes are to be flushed; that cannot change once it has started.
    begun_ = true;
}

void LibraryDb::startBegun(Stmt first) {
    if (!begun_) return;
    begun_ = false;
    txDoing_ = doingOf(first);
    sqlite3_exec(db_, flushFor(first), nullptr, nullptr, nullptr);
    markOrRefuse(txDoing_, "BEGIN");
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = reasonFor(rc, sqlite3_errmsg(db_));
        unmarkWriting();
        throw LibraryError(writeMessage(path_, txDoing_, reason), detail("BEGIN", rc));
    }
}

void LibraryDb::commit() {
    awaitReturn();
    if (std::exchange(begun_, false)) return;  // no statement ran: nothing to write
    try {
        ensureSameFile(txDoing_, "COMMIT");  // what the transaction wrote stays out of the file now there
    } catch (const LibraryError&) {
        rollback();
        throw;
    }
    const int rc = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A commit that failed may leave the transaction open: end it, or every later
        // statement would pile up in it and be lost at exit.
        const QString reason = reasonFor(rc, sqlite3_errmsg(db_));
        rollback();
        throw LibraryError(writeMessage(path_, txDoing_, reason), detail("COMMIT", rc));
    }
    unmarkWriting();
}

void LibraryDb::rollback() {
    awaitReturn();
    begun_ = false;
    history_.forget();  // what the transaction wrote of it is gone again: read it anew
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    unmarkWriting();
}

bool LibraryDb::inTransaction() const { return begun_ || sqlite3_get_autocommit(db_) == 0; }

// ---- the shuffle history ----------------------------------------------------------------

void LibraryDb::noteHistoryWrite(Stmt id, const QStringList& values) {
    if (id == Stmt::historydel) {
        history_.startEmpty();  // for the same list
    } else if (id == Stmt::historyins && history_.known()) {
        const QByteArray text = values.value(0).toUtf8();
        history_.addText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    }
}

// The engine's count of commits by other connections (a program sharing the file). Our own
// commits leave it as it is.
qint64 LibraryDb::dataVersion() {
    if (!dataVersion_) {
        const int rc = sqlite3_prepare_v2(db_, "PRAGMA data_version;", -1, &dataVersion_, nullptr);
        if (rc != SQLITE_OK) fail(Stmt::historyall, rc);
    }
    const int rc = sqlite3_step(dataVersion_);
    const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(dataVersion_, 0) : -1;
    sqlite3_reset(dataVersion_);
    if (rc != SQLITE_ROW) fail(Stmt::historyall, rc);
    return version;
}

const HistoryIndex& LibraryDb::history(int trackCount) {
    awaitReturn();
    if (laterFailure_) writeLeftFirst();  // throws it
    ensureReadable(doingOf(Stmt::historyall), "historyall");
    const qint64 version = dataVersion();
    if (history_.known() && version == historyVersion_ && history_.limit() == trackCount) return history_;
    flushHistory();  // what was left goes in before the table is read
    startBegun(Stmt::historyall);
    sqlite3_stmt* s = bound(Stmt::historyall, {});
    history_.startEmpty(trackCount);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        history_.addText(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0))));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        history_.forget();
        fail(Stmt::historyall, rc);
    }
    historyVersion_ = version;
    return history_;
}

void LibraryDb::writeHistoryLater(Stmt id, const QStringList& values) {
    Q_ASSERT(id == Stmt::historyins || id == Stmt::historydel);
    awaitReturn();
    noteHistoryWrite(id, values);
    later_.emplace_back(id, values);
    postHistoryFlush();
}

void LibraryDb::postHistoryFlush() {
    if (flushPosted_ || !QCoreApplication::instance()) return;
    if (!poster_) poster_ = std::make_unique<QObject>();
    if (poster_->thread() != QThread::currentThread()) return;  // the next call writes it
    flushPosted_ = true;
    QMetaObject::invokeMethod(
        poster_.get(),
        [this] {
            flushPosted_ = false;
            if (later_.empty()) return;  // written already; nor does it wait for a store going on
            try {
                flushHistory();
            } catch (const LibraryError& e) {
                if (laterFailed_ && laterFailedContext_) {
                    laterFailed_(e);
                } else {
                    laterFailure_ = e;
                }
            }
        },
        Qt::QueuedConnection);
}

void LibraryDb::setLaterFailureHandler(QObject* context, std::function<void(const LibraryError&)> handler) {
    awaitReturn();  // a worker storing a list reads the handler when its store fails
    laterFailedContext_ = context;
    laterFailed_ = std::move(handler);
}

void LibraryDb::flushHistory() {
    // Nothing is left while the connection is lent: the lender wrote it before (TrackBuild).
    if (later_.empty()) return;
    awaitReturn();
    if (writingLater_) return;
    const std::vector<std::pair<Stmt, QStringList>> writes = std::exchange(later_, {});
    writingLater_ = true;
    try {
        // Inside a transaction of the caller's they join it; else they are one commit of their own.
        std::optional<Transaction> own;
        if (!inTransaction()) own.emplace(*this);
        for (const auto& [id, values] : writes) execute(id, values);
        if (own) own->commit();
    } catch (const LibraryError&) {
        writingLater_ = false;
        history_.forget();  // it holds writes that did not go in
        throw;
    }
    writingLater_ = false;
}

void LibraryDb::writeLeftFirst() {
    awaitReturn();
    if (writingLater_) return;
    if (laterFailure_) {
        const LibraryError failure = std::move(*laterFailure_);
        laterFailure_.reset();
        throw failure;
    }
    if (!later_.empty()) flushHistory();
}

// ---- lending the connection ------------------------------------------------------------

namespace {
thread_local const LibraryDb* borrowed = nullptr;  // the connection this thread has borrowed
}

void LibraryDb::lend() {
    std::lock_guard lock(lendMutex_);
    ++lent_;
    anyLent_.store(true);
}

void LibraryDb::giveBack() {
    {
        std::lock_guard lock(lendMutex_);
        if (--lent_ == 0) anyLent_.store(false);
    }
    givenBack_.notify_all();
}

LibraryDb::Borrow::Borrow(LibraryDb& db) : db_(db) { borrowed = &db; }

LibraryDb::Borrow::~Borrow() {
    borrowed = nullptr;
    db_.giveBack();
}

void LibraryDb::awaitReturn() const {
    if (!anyLent_.load() || borrowed == this) return;
    std::unique_lock lock(lendMutex_);
    givenBack_.wait(lock, [this] { return lent_ == 0; });
}

void LibraryDb::tellLaterFailure(const LibraryError& failure) {
    if (laterFailed_ && laterFailedContext_) {
        // On the handler's own thread, and only while its context lives.
        QMetaObject::invokeMethod(
            laterFailedContext_.data(), [handler = laterFailed_, failure] { handler(failure); }, Qt::QueuedConnection);
    } else {
        laterFailure_ = failure;  // read by the next call, which first waits for the connection
    }
}

Transaction::~Transaction() {
    if (open_) db_->rollback();
}

void Transaction::commit() {
    db_->commit();
    open_ = false;
}

void createDatabase(const QString& path, const QString& password) {
    sidefile::guardEngineOpens();
    if (sidefile::present(path))
        throw LibraryError(QStringLiteral("「%1」はすでにあります。上書きしません。").arg(shown(path)));
    sqlite3* db = nullptr;
    const QByteArray native = engineName(path);
    int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto bail = [&](int code) {
        const QString reason = reasonFor(code, db ? sqlite3_errmsg(db) : "");
        sqlite3_close(db);
        sidefile::removeEntry(path);
        throw LibraryError(QStringLiteral("データベースファイル「%1」を作れません。\n%2").arg(shown(path), reason));
    };
    if (rc != SQLITE_OK) bail(rc);
    cipher::quietLog(db);
    QByteArray key = passwordBytes(password);
    if (!key.isEmpty()) {  // an empty password makes a plain, unencrypted file
        rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
        cipher::wipe(key);
        if (rc != SQLITE_OK) bail(rc);
        rc = cipher::apply(db, cipher::pinned());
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
