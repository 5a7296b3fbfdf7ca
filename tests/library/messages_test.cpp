// What the open says when the file cannot be reached or written, for causes a test cannot
// stage without another user or a share that stops answering.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

#include "library/librarydb.h"
#include "library/librarydb_messages.h"
#include "support/fixtures.h"

namespace {

using library::messages::notWritableReason;
using library::messages::unreachableReason;
using library::messages::WriteAccess;

#ifndef _WIN32  // the system's own error numbers from looking at a file
TEST(OpenMessages, AFileThatCannotBeLookedAtIsNotCalledMissing) {
    const struct {
        int error;
        const char* says;
        const char* never;
    } cases[] = {
        {ENOENT, "見つかりません", "応答"},
        {ENOTDIR, "見つかりません", "応答"},
        {EIO, "応答がありません", "見つかりません"},
        {ENOTCONN, "応答がありません", "見つかりません"},
        {ESTALE, "応答がありません", "見つかりません"},
        {EHOSTDOWN, "応答がありません", "見つかりません"},
        {ETIMEDOUT, "応答がありません", "見つかりません"},
        {EACCES, "権限がありません", "見つかりません"},
        {ELOOP, "循環", "見つかりません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const QString said = unreachableReason(c.error);
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << qPrintable(said);
        EXPECT_FALSE(said.contains(QString::fromUtf8(c.never))) << qPrintable(said);
    }
    // A link that points at nothing names itself and where it points.
    const QString said = unreachableReason(ENOENT, "/home/u/data.mdb", "/media/stick/data.mdb");
    EXPECT_TRUE(said.contains("「/home/u/data.mdb」はリンク")) << qPrintable(said);
    EXPECT_TRUE(said.contains("/media/stick/data.mdb")) << qPrintable(said);
}
#endif

TEST(OpenMessages, AnotherUsersFileIsSaidToBeTheirsNotReadOnly) {
    const QString readOnly = QStringLiteral("読み取り専用のため書き込めません。");
    const struct {
        const char* name;
        WriteAccess access;
        bool folder;
        const char* says;  // "" for nothing to say
    } cases[] = {
        {"writable", {true, true, true, ""}, false, ""},
        {"root may write over a read-only mark", {false, true, false, ""}, false, "読み取り専用"},
        {"own read-only file", {false, false, true, ""}, false, "読み取り専用"},
        {"another user's read-only file", {false, false, false, "root"}, false, "読み取り専用"},
        {"another user's writable file", {true, false, false, "root"}, false, "ほかのユーザー（root）のもの"},
        {"another user's folder", {true, false, false, "nobody"}, true, "ほかのユーザー（nobody）のもの"},
        {"own file on a read-only disk", {true, false, true, ""}, false, "読み取り専用"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString said = notWritableReason(c.access, c.folder, "/d", readOnly);
        if (*c.says == 0)
            EXPECT_TRUE(said.isEmpty()) << qPrintable(said);
        else
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << qPrintable(said);
        if (c.folder) {
            EXPECT_TRUE(said.contains("「" + QDir::toNativeSeparators("/d") + "」")) << qPrintable(said);
        }
    }
}

#ifdef Q_OS_LINUX
// The same, staged: a file or folder of root's, opened by another user, who may read but not
// write it.
TEST(OpenMessages, AFileOrFolderOfRootsIsSaidToBeRootsWhenAnotherUserOpensIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the file and become another user";
    const uid_t nobody = 65534;
    const struct {
        const char* name;
        bool folderOfRoot;  // else the file is root's, in a folder the other user may write
        const char* says;
    } cases[] = {
        {"file", false, "このファイルはほかのユーザー（root）のもので"},
        {"folder", true, "ファイルのあるフォルダ「"},
    };
    // The other user runs a copy of the tool from a folder open to everyone: the build's own
    // folder may lie under one closed to others (a clone in root's home).
    QTemporaryDir tools;
    const QString tool = tools.filePath("library_stress");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/library_stress", tool));
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(tools.path(), everyone));
    ASSERT_TRUE(QFile::setPermissions(tool, everyone));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString db = fixtures::makeLibraryFile(dir);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther);
        QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        if (!c.folderOfRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), nobody, nobody), 0);
        } else {
            ASSERT_EQ(::chown(QFile::encodeName(db).constData(), nobody, nobody), 0);
            QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MELOVA_DB_PASSWORD", fixtures::kPassword);
        env.insert("HOME", dir.path());
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([nobody] {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(9);
        });
        p.start(tool, {"open", db});
        ASSERT_TRUE(p.waitForFinished(60000)) << qPrintable(p.errorString());
        const QString said = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 3) << qPrintable(said);
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << qPrintable(said);
        EXPECT_TRUE(said.contains("ほかのユーザー（root）のもの")) << qPrintable(said);
        EXPECT_FALSE(said.contains("読み取り専用")) << qPrintable(said);
        ::chown(QFile::encodeName(dir.path()).constData(), 0, 0);  // for the temporary folder's removal
    }
}
#endif

// Another user's file under the journal's name may be a journal the file needs: never to be
// removed. What else stands under a side file's name is this program's to have taken away.
TEST(OpenMessages, NothingSaysToRemoveWhatMayBeAJournal) {
    using library::sidefile::Kind;
    const struct {
        const char* side;
        Kind kind;
        bool removable;
    } cases[] = {
        {"/d/data.mdb-journal", Kind::otherUser, false},
        {"/d/data.mdb-journal", Kind::link, true},
        {"/d/data.mdb-journal", Kind::fifo, true},
        {"/d/data.mdb-journal-owner", Kind::otherUser, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.side) + " " + std::to_string(int(c.kind)));
        const QString said = library::messages::sideReason(c.side, c.kind, "起動し直してください");
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(QString::fromUtf8(c.side)))) << qPrintable(said);
        EXPECT_EQ(said.contains("取り除いて") || said.contains("削除"), c.removable) << qPrintable(said);
        EXPECT_EQ(said.contains("消さないで"), !c.removable) << qPrintable(said);
    }
}

}  // namespace
