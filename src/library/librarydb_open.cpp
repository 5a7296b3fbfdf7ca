// Opening the library file: the checks before the engine may touch it, keying it with the first
// cipher settings that fit, the journal left by a cut-off write, and the session's journal mode.
// And making a fresh file.
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <optional>
#include <utility>

#include "library/cipher.h"
#include "library/engine_opens.h"
#include "library/keying.h"
#include "library/librarydb.h"
#include "library/librarydb_journal.h"
#include "library/librarydb_messages.h"
#include "library/sidefile.h"

namespace library {

using messages::detail;
using messages::openMessage;
using messages::reasonFor;
using messages::shown;

namespace {

using keying::Connection;
using keying::Keys;
using keying::Target;

// Keys the file with the first settings that fit; throws when none does.
const cipher::Settings& keyWithFirstFit(Connection& c, const QString& path, const Target& target, const Keys& keys) {
    const keying::Outcome last = keying::keyWithFirstFit(c, target, keys);
    if (last.ok()) return *last.settings;
    if ((last.rc & 0xff) != SQLITE_NOTADB)
        throw LibraryError(openMessage(path, reasonFor(last.rc, last.detail.toUtf8().constData())));
    if (cipher::engineMajor() < 4 && cipher::madeWithSqlcipher4Defaults(target.at, keys.password))
        throw LibraryError(openMessage(
            path, QStringLiteral("このファイルは SQLCipher 4 の既定の設定で作られていて、この環境の SQLCipher %1 では"
                                 "読めません。SQLCipher 4 のある環境で開いてください（ファイルはそのままです）。")
                      .arg(cipher::engineVersion())));
    throw LibraryError(openMessage(path, reasonFor(SQLITE_NOTADB, ""))).markPasswordRefused();
}

// The two statements of the catalogue that the program itself never runs: a build keeps its
// list in memory, and the choice probes the history's index. A tool or a test that runs them has
// them prepared at their first use (LibraryDb::prepared).
bool preparedAtOpen(Stmt id) { return id != Stmt::tracksel && id != Stmt::historysel; }

// Prepares the statements the program runs, which proves that the tables and their columns are
// there (the two left out read no table or column that the others do not).
void prepareCatalogue(sqlite3* db, const QString& path, std::array<sqlite3_stmt*, kStatementCount>& prepared) {
    for (int i = 0; i < kStatementCount; ++i) {
        if (!preparedAtOpen(static_cast<Stmt>(i))) continue;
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

}  // namespace

void wipePassword(QString& password) {
    if (password.isEmpty()) return;
    volatile char16_t* p = reinterpret_cast<char16_t*>(password.data());  // as cipher::wipe does
    for (qsizetype i = 0; i < password.size(); ++i) p[i] = 0;
    password.clear();
}

std::unique_ptr<LibraryDb> LibraryDb::open(const QString& path, const QString& password) {
    QByteArray bytes = passwordBytes(password);
    try {
        auto db = openWithPasswordBytes(path, bytes);
        cipher::wipe(bytes);
        return db;
    } catch (...) {
        cipher::wipe(bytes);
        throw;
    }
}

std::unique_ptr<LibraryDb> LibraryDb::openWithPasswordBytes(const QString& path, const QByteArray& password) {
    guardEngineOpens();
    if (const QString why = messages::unreachableReason(path); !why.isEmpty())
        throw LibraryError(openMessage(path, why));
    const QFileInfo info(path);
    if (!info.isFile()) throw LibraryError(openMessage(path, QStringLiteral("ファイルではありません。")));
    if (info.size() == 0)
        throw LibraryError(openMessage(
            path,
            QStringLiteral("ファイルが空です（0 バイト）。このプログラムのデータベースファイルではありません。")));
    // The file's own read-only mark counts even for a user who could write over it.
    if (const QString why = messages::notWritableReason(messages::writeAccessOf(path), false, path,
                                                        QStringLiteral("読み取り専用のため書き込めません。"));
        !why.isEmpty())
        throw LibraryError(openMessage(path, why));
    // The engine follows a link to the file and keeps its journal beside the file itself.
    const QString real = info.canonicalFilePath().isEmpty() ? path : info.canonicalFilePath();
    const QString folder = QFileInfo(real).absolutePath();
    if (const QString why = messages::notWritableReason(messages::writeAccessOf(folder), true, folder,
                                                        QStringLiteral("ファイルのあるフォルダに書き込めません。"));
        !why.isEmpty())
        throw LibraryError(openMessage(path, why));
    journal::refuseStrangeNeighbours(path, real);

    const FileIdentity identity = identityOf(path);
    const Keys keys(path, password);
    Connection c;
    // Reads on a connection that may write leave the file as it is (one in log mode gets its log
    // and index made beside it, and closing removes them again), with one exception: a journal or
    // log left beside the file is applied at the first read. Such a file is first keyed and
    // checked where nothing of it can be written: with its own journal or log, on a private copy
    // where the engine applies them just as it will to the file once that is accepted; with a
    // journal of another file (set aside, never applied) or one the engine ignores, as it lies.
    const bool journal = sidefile::present(journalPath(real));
    const cipher::Settings* settings = nullptr;
    QString setAside;
    if (journal || sidefile::present(journal::walPath(real))) {
        const bool foreign = journal::journalOfAnotherFile(real, identity);
        std::optional<QTemporaryDir> aside;  // removed with the copy in it once the check is done
        Target check{real, true};
        if (!foreign && journal::checkOnACopy(real)) {
            aside.emplace(QDir::tempPath() + QStringLiteral("/melova-check-XXXXXX"));
            int error = 0;
            check.at = aside->isValid() ? journal::copyWithJournal(real, aside->path(), &error) : QString();
            if (check.at.isEmpty())
                throw LibraryError(openMessage(
                    path, QStringLiteral("書き込みの途中で止まった記録が隣にあり、それを確かめるための一時ファイルを"
                                         "「%1」に作れません（%2）。一時フォルダの空きを確かめてから、起動し直して"
                                         "ください。ファイルと記録はそのままです。")
                              .arg(shown(QDir::tempPath()), qt_error_string(aside->isValid() ? error : EACCES))));
            check.untouched = false;
        }
        settings = &keyWithFirstFit(c, path, check, keys);
        std::array<sqlite3_stmt*, kStatementCount> probe{};
        try {
            prepareCatalogue(c.db, path, probe);
        } catch (...) {
            for (sqlite3_stmt* s : probe) sqlite3_finalize(s);
            throw;
        }
        for (sqlite3_stmt* s : probe) sqlite3_finalize(s);
        sqlite3_close(c.release());
        if (foreign) setAside = journal::setAsideForeignJournal(real, identity);
        // The engine applies the file's own journal here, under its lock for writing.
        const keying::Outcome v = keying::keyWith(c, Target{path}, keys, *settings);
        if (!v.ok()) throw LibraryError(openMessage(path, reasonFor(v.rc, v.detail.toUtf8().constData())));
    } else {
        settings = &keyWithFirstFit(c, path, Target{path}, keys);
    }
    std::unique_ptr<LibraryDb> db(new LibraryDb(c.release(), path, real, identity));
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
        if (const auto refused = db->guard_.markWriting())
            throw LibraryError(
                openMessage(path, QStringLiteral("データベースファイルには何も書き込んでいません。\n") + *refused));
        const QString now = pragmaText(raw, "PRAGMA journal_mode=DELETE;", &rc);
        db->guard_.unmarkWriting();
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
    journal::removeLeftovers(real);
    sqlite3_exec(raw, "ROLLBACK;", nullptr, nullptr, nullptr);
    return db;
}

void createDatabase(const QString& path, const QString& password) {
    guardEngineOpens();
    if (sidefile::present(path))
        throw LibraryError(QStringLiteral("「%1」はすでにあります。上書きしません。").arg(shown(path)));
    sqlite3* db = nullptr;
    const QByteArray native = keying::engineName(path);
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
