#include "library/librarydb_messages.h"

#include <sqlite3.h>

#include <QDir>

namespace library::messages {

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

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

QString refusedMessage(const QString& path, const QString& doing, const QString& reason) {
    return QStringLiteral("データベースファイル「%1」での%2を行いませんでした。何も書き込んでいません。\n%3")
        .arg(shown(path), doing, reason);
}

QString openMessage(const QString& path, const QString& reason) {
    return QStringLiteral("データベースファイル「%1」を開けません。\n%2").arg(shown(path), reason);
}

QString sideReason(const QString& side, sidefile::Kind kind, const QString& then) {
    return QStringLiteral(
               "隣の「%1」は、このプログラムが書き込みのたびに使うファイルの名前ですが、今そこには%2があります。\n"
               "「%1」を取り除いてから、%3。")
        .arg(shown(side), sidefile::describe(kind), then);
}

std::string detail(const char* name, int rc) {
    std::string d = name;
    if (rc != SQLITE_OK) d += " rc=" + std::to_string(rc);
    return d;
}

}  // namespace library::messages
