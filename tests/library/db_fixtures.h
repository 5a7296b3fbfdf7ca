#pragma once
// Library files in states the program must cope with, made with the engine directly.
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <map>
#include <string>

#include "library/cipher.h"

namespace libfix {

// Every entry under dir with its size and a digest of its bytes: equal snapshots mean nothing
// was written, made or removed.
inline std::map<std::string, std::string> folderSnapshot(const QString& dir) {
    std::map<std::string, std::string> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(dir).relativeFilePath(path);
        QFile f(path);
        if (it.fileInfo().isDir() || !f.open(QIODevice::ReadOnly)) {
            out[name.toStdString()] = it.fileInfo().isDir() ? "folder" : "unreadable";
            continue;
        }
        const QByteArray bytes = f.readAll();
        out[name.toStdString()] =
            QStringLiteral("%1 bytes %2")
                .arg(bytes.size())
                .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
                .toStdString();
    }
    return out;
}

// A connection of another program, keyed the way this program makes its files.
inline sqlite3* rawOpen(const QString& path, const QString& password) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray key = password.toUtf8();
    sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
    library::cipher::apply(db, library::cipher::pinned());
    return db;
}

inline int rawExec(const QString& path, const QString& password, const char* sql) {
    sqlite3* db = rawOpen(path, password);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

inline QString journalOf(const QString& path) { return path + QStringLiteral("-journal"); }

// What a kill in the middle of a large write leaves: a copy of the file, taken while a
// transaction has written some of its pages, with the hot journal beside it. The original is
// rolled back afterwards. Returns whether a journal was there to copy.
// The transaction empties the folder table first, so the journal holds the folder rows as they were.
inline bool snapshotMidTransaction(const QString& live, const QString& password, const QString& target) {
    sqlite3* db = rawOpen(live, password);
    // A tiny cache: pages leave it for the file, their originals for the journal.
    sqlite3_exec(db, "PRAGMA cache_size=8; BEGIN IMMEDIATE; DELETE FROM フォルダ;", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO データ (名称) VALUES (?);", -1, &s, nullptr);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray name = QStringLiteral("/half/written/track %1.wav").arg(i).toUtf8();
        sqlite3_bind_text(s, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    const bool journal = QFile::exists(journalOf(live));
    QFile::remove(target);
    QFile::remove(journalOf(target));
    QFile::copy(live, target);
    QFile::copy(journalOf(live), journalOf(target));
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return journal;
}

}  // namespace libfix
