#include "library/librarydb_messages.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    // Another user's file under the journal's name may be a journal that the file needs to be
    // whole again (a start as that user was cut off): kept, and handed to this user.
    if (kind == sidefile::Kind::otherUser && side.endsWith(QLatin1String("-journal")))
        return QStringLiteral(
                   "隣の「%1」は%2です。書き込みの途中で止まった記録かもしれないため、消さないでください。\n"
                   "持ち主をこのユーザーに変えてから（sudo chown など）、%3。")
            .arg(shown(side), sidefile::describe(kind), then);
    return QStringLiteral(
               "隣の「%1」は、このプログラムが書き込みのたびに使うファイルの名前ですが、今そこには%2があります。\n"
               "「%1」を取り除いてから、%3。")
        .arg(shown(side), sidefile::describe(kind), then);
}

QString unreachableReason(const QString& path) {
    const QFileInfo info(path);
#ifndef _WIN32
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) return QString();
    const int error = errno;
#else
    if (info.exists()) return QString();
    const int error = ENOENT;
#endif
    return info.isSymLink() ? unreachableReason(error, path, info.symLinkTarget()) : unreachableReason(error);
}

QString unreachableReason(int error, const QString& link, const QString& target) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            if (!link.isEmpty())
                return QStringLiteral("「%1」はリンクですが、その指す先の「%2」がありません。")
                    .arg(shown(link), shown(target));
            return QStringLiteral("ファイルが見つかりません。");
        case ELOOP:
            return QStringLiteral("リンクが循環していて、ファイルにたどり着けません。");
        case EACCES:
        case EPERM:
            return QStringLiteral("ファイルのあるフォルダを開く権限がありません。");
        case ENAMETOOLONG:
            return QStringLiteral("パスが長すぎます。");
        default:  // EIO, ENOTCONN, ESTALE, EHOSTDOWN, ETIMEDOUT...: the file is there, unreachable
            return QStringLiteral(
                       "ファイルのある場所から応答がありません（%1）。ネットワークの共有やディスクが"
                       "つながっているか確かめてから、起動し直してください。")
                .arg(qt_error_string(error));
    }
}

WriteAccess writeAccessOf(const QString& path) {
    const QFileInfo info(path);
    WriteAccess a;
    a.ownerMayWrite = info.permissions() & QFileDevice::WriteOwner;
    a.writable = info.isWritable();
#ifndef _WIN32
    a.ownedByMe = info.ownerId() == ::geteuid();
    if (a.ownerMayWrite && !a.writable && !a.ownedByMe) {  // asked of the system only when it is said
        a.owner = info.owner();
        if (a.owner.isEmpty()) a.owner = QString::number(info.ownerId());
    }
#endif
    return a;
}

QString notWritableReason(const WriteAccess& a, bool folder, const QString& path, const QString& otherwise) {
    if (a.ownerMayWrite && a.writable) return QString();
    // The read-only mark counts even for a user who could write over it (root): said first.
    if (!a.ownerMayWrite || a.ownedByMe) return otherwise;
    return folder ? QStringLiteral(
                        "ファイルのあるフォルダ「%1」はほかのユーザー（%2）のもので、このユーザーには"
                        "書き込めません。")
                        .arg(shown(path), a.owner)
                  : QStringLiteral("このファイルはほかのユーザー（%1）のもので、このユーザーには書き込めません。")
                        .arg(a.owner);
}

std::string detail(const char* name, int rc) {
    std::string d = name;
    if (rc != SQLITE_OK) d += " rc=" + std::to_string(rc);
    return d;
}

}  // namespace library::messages
