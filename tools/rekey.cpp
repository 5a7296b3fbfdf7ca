#include "tools/rekey.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <vector>

#include "library/cipher.h"

namespace rekey {

namespace {

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

// Opens path with password under settings and proves the key right by reading the schema.
bool openWith(Connection& c, const QString& path, const QByteArray& password, const library::cipher::Settings& s) {
    sqlite3_close(c.db);
    c.db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &c.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    if (sqlite3_key(c.db, password.constData(), int(password.size())) != SQLITE_OK) return false;
    if (library::cipher::apply(c.db, s) != SQLITE_OK) return false;
    return sqlite3_exec(c.db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The rows of the three tables, to compare before and after.
QString counts(sqlite3* db) {
    QString out;
    for (const char* sql :
         {"SELECT count(*) FROM フォルダ;", "SELECT count(*) FROM データ;", "SELECT count(*) FROM リスト;"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK || sqlite3_step(st) != SQLITE_ROW) {
            sqlite3_finalize(st);
            return {};
        }
        out += QString::number(sqlite3_column_int64(st, 0)) + QLatin1Char(' ');
        sqlite3_finalize(st);
    }
    return out;
}

QString integrity(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return result;
}

}  // namespace

QString changePassword(const QString& path, const QByteArray& oldPassword, const QByteArray& newPassword) {
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink()) return QStringLiteral("「%1」はファイルではありません。").arg(shown(path));
    if (oldPassword.isEmpty() || newPassword.isEmpty()) return QStringLiteral("パスワードが空です。");
    for (const char* beside : {"-journal", "-wal", "-journal-owner"})
        if (QFileInfo::exists(path + QLatin1String(beside)))
            return QStringLiteral(
                       "「%1」は使われているか、正しく閉じられていません（%2 があります）。"
                       "Melova を起動して閉じてから、もう一度実行してください。")
                .arg(shown(path), QFileInfo(path + QLatin1String(beside)).fileName());

    // Which settings the file was made with, and what it holds.
    Connection original;
    const library::cipher::Settings* settings = nullptr;
    for (const library::cipher::Settings& s : library::cipher::readOrder())
        if (openWith(original, path, oldPassword, s)) {
            settings = &s;
            break;
        }
    if (!settings) return QStringLiteral("「%1」を今のパスワードで開けません。").arg(shown(path));
    const QString before = counts(original.db);
    if (before.isEmpty()) return QStringLiteral("「%1」は Melova のデータベースではありません。").arg(shown(path));
    // Held while the copy is made and put in place: a program that writes meanwhile waits.
    if (sqlite3_exec(original.db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return QStringLiteral("「%1」は使われています。Melova を閉じてから実行してください。").arg(shown(path));

    const QString copy = path + QStringLiteral(".rekey");
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) return QStringLiteral("「%1」を作れません。").arg(shown(copy));
    QFile::setPermissions(copy, info.permissions());
    auto fail = [&](const QString& why) {
        QFile::remove(copy);
        return why;
    };
    {
        Connection c;
        if (!openWith(c, copy, oldPassword, *settings))
            return fail(QStringLiteral("「%1」を開けません。").arg(shown(copy)));
        if (sqlite3_rekey(c.db, newPassword.constData(), int(newPassword.size())) != SQLITE_OK)
            return fail(QStringLiteral("パスワードを変えられません: %1").arg(QString::fromUtf8(sqlite3_errmsg(c.db))));
    }
    {
        Connection c;
        if (!openWith(c, copy, newPassword, *settings) || integrity(c.db) != QLatin1String("ok") ||
            counts(c.db) != before)
            return fail(QStringLiteral("新しいパスワードのファイルを確かめられません。元のファイルはそのままです。"));
    }
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("「%1」を置き換えられません。元のファイルはそのままです。").arg(shown(path)));
    sqlite3_exec(original.db, "ROLLBACK;", nullptr, nullptr, nullptr);
    return {};
}

}  // namespace rekey
