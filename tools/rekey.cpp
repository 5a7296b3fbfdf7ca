#include "tools/rekey.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "library/fileidentity.h"
#include "library/keying.h"
#include "library/sidefile.h"

namespace rekey {

namespace {

using library::keying::Connection;
namespace sidefile = library::sidefile;

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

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

// The copy and the engine's files beside it. What a change cut off by a kill left there is
// removed; anything else under those names is refused before anything is written.
QString clearCopyNames(const QString& copy) {
    for (const QString& name :
         {copy, copy + QLatin1String("-journal"), copy + QLatin1String("-wal"), copy + QLatin1String("-shm")}) {
        const sidefile::Kind kind = sidefile::kindAt(name);
        if (kind == sidefile::Kind::nothing) continue;
        if (kind == sidefile::Kind::ownFile && sidefile::removeEntry(name)) continue;
        return QStringLiteral(
                   "パスワードを変えるときに使う名前「%1」に、今は%2があります。何も変えていません。\n"
                   "「%1」を取り除いてから、もう一度実行してください。 / %1, a name the change uses, holds"
                   " something else than a file of its own; nothing changed. Remove it and try again.")
            .arg(shown(name), sidefile::describe(kind));
    }
    return {};
}

}  // namespace

QString changePassword(const QString& path, const QByteArray& oldPassword, const QByteArray& newPassword) {
    if (oldPassword.isEmpty() || newPassword.isEmpty())
        return QStringLiteral("パスワードが空です。 / A password is empty.");
    // The program follows a link to the file, and so does this: the file the link names is
    // changed, in its own folder.
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral(
                   "「%1」はリンクですが、その先「%2」が見つかりません。 / %1 is a link to %2, which is not there.")
            .arg(shown(path), shown(info.symLinkTarget()));
    if (!info.exists()) return QStringLiteral("「%1」が見つかりません。 / %1 is not there.").arg(shown(path));
    const QString real = info.canonicalFilePath();
    if (!QFileInfo(real).isFile())
        return QStringLiteral("「%1」はファイルではありません。 / %1 is not a file.").arg(shown(path));
    // The marks the user sets count as the program counts them, even for a user (root) whom
    // the system would let write: the change puts a new file in the place of this one.
    const QFileInfo file(real), folder(QFileInfo(real).absolutePath());
    if (!(file.permissions() & QFileDevice::WriteOwner) || !file.isWritable())
        return QStringLiteral("「%1」は読み取り専用です。何も変えていません。 / %1 is read-only; nothing changed.")
            .arg(shown(path));
    if (!(folder.permissions() & QFileDevice::WriteOwner) || !folder.isWritable())
        return QStringLiteral(
                   "「%1」のあるフォルダ「%2」は読み取り専用です。何も変えていません。 / The folder of %1, %2, is "
                   "read-only; nothing changed.")
            .arg(shown(path), shown(folder.filePath()));
    for (const char* beside : {"-journal", "-wal", "-journal-owner"})
        if (sidefile::present(real + QLatin1String(beside)))
            return QStringLiteral(
                       "「%1」は使われているか、正しく閉じられていません（%2 があります）。"
                       "Melova を起動して閉じてから、もう一度実行してください。 / %1 is in use or was not closed"
                       " (%2 is there): start and close Melova, then try again.")
                .arg(shown(path), QFileInfo(real + QLatin1String(beside)).fileName());

    // Which settings the file was made with, and what it holds.
    const library::FileIdentity identity = library::identityOf(real);
    Connection original;
    const library::keying::Outcome opened = library::keying::keyWithFirstFit(original, real, oldPassword);
    if (!opened.ok())
        return QStringLiteral("「%1」を今のパスワードで開けません。 / %1 does not open with the current password.")
            .arg(shown(path));
    const QString before = counts(original.db);
    if (before.isEmpty())
        return QStringLiteral("「%1」は Melova のデータベースではありません。 / %1 is not a Melova list.")
            .arg(shown(path));
    // Held while the copy is made and put in place: a program that writes meanwhile waits.
    if (sqlite3_exec(original.db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return QStringLiteral(
                   "「%1」は使われています。Melova を閉じてから実行してください。 / %1 is in use: close Melova first.")
            .arg(shown(path));

    const QString copy = real + QStringLiteral(".rekey");
    if (const QString refused = clearCopyNames(copy); !refused.isEmpty()) return refused;
    if (!sidefile::copyToNew(real, copy))
        return QStringLiteral("「%1」を作れません。 / %1 cannot be made.").arg(shown(copy));
    auto fail = [&](const QString& why) {
        sidefile::removeEntry(copy);
        return why;
    };
    {
        Connection c;
        const library::keying::Outcome o = library::keying::keyWith(c, copy, oldPassword, *opened.settings);
        if (!o.ok()) return fail(QStringLiteral("「%1」を開けません。 / %1 does not open.").arg(shown(copy)));
        if (sqlite3_rekey(c.db, newPassword.constData(), int(newPassword.size())) != SQLITE_OK)
            return fail(QStringLiteral("パスワードを変えられません / The password cannot be changed: %1")
                            .arg(QString::fromUtf8(sqlite3_errmsg(c.db))));
    }
    {
        Connection c;
        const library::keying::Outcome o = library::keying::keyWith(c, copy, newPassword, *opened.settings);
        if (!o.ok() || library::keying::integrityCheck(c.db) != QLatin1String("ok") || counts(c.db) != before)
            return fail(
                QStringLiteral("新しいパスワードのファイルを確かめられません。元のファイルはそのままです。 / The "
                               "rekeyed copy did not check out; the file is as it was."));
    }
    if (library::identityOf(real) != identity)
        return fail(QStringLiteral("「%1」が途中で別のファイルに置き換えられました。何も変えていません。 / %1 was "
                                   "replaced meanwhile; nothing changed.")
                        .arg(shown(path)));
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(real).constData()) != 0)
        return fail(
            QStringLiteral(
                "「%1」を置き換えられません。元のファイルはそのままです。 / %1 cannot be replaced; it is as it was.")
                .arg(shown(path)));
    sqlite3_exec(original.db, "ROLLBACK;", nullptr, nullptr, nullptr);
    return {};
}

}  // namespace rekey
