// A data folder on a share that reports another owner for every file (sshfs by default, NFS
// with squashed ids, CIFS without uid=), and a link count above 1: the files the program makes
// beside data.mdb are its own whatever the share says of them, and what is dangerous there is
// still refused. The share is a FUSE file system of the test's own (otherownerfs.py); the tests
// skip, saying why, where FUSE cannot be mounted.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "library/db_fixtures.h"
#include "library/librarydb.h"
#include "library/sidefile.h"
#include "support/fixtures.h"

using library::Cursor;
using library::LibraryDb;
using library::LibraryError;
using library::Stmt;

namespace {

constexpr int kShareOwner = 4242;  // nobody on the test machine

QByteArray native(const QString& path) { return QFile::encodeName(path); }

dev_t deviceOf(const QString& path) {
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// The share, mounted over a folder of the test's for as long as it lives.
class Share {
public:
    explicit Share(int links) {
        const QString python =
            QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : QStandardPaths::findExecutable("python3");
        const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0) {
            skip_ = "/dev/fuse cannot be opened here";
            return;
        }
        ::close(fuse);
        if (python.isEmpty()) {
            skip_ = "no python3 for the FUSE file system";
            return;
        }
        QDir().mkpath(mountPoint());
        fs_.setProcessChannelMode(QProcess::MergedChannels);
        fs_.start(python, {MELOVA_TESTS_DIR "/library/otherownerfs.py", source_.path(), mountPoint(),
                           QString::number(kShareOwner), QString::number(links)});
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (deviceOf(mountPoint()) == deviceOf(top_.path())) {
            // Waiting on the process also tells when it has ended (it did not mount).
            if (!fs_.waitForStarted(30000) || fs_.waitForFinished(20) || std::chrono::steady_clock::now() > limit) {
                fs_.kill();
                fs_.waitForFinished(30000);
                skip_ = "the FUSE file system did not mount (python3-fusepy and fuse3 are needed): " +
                        QString::fromUtf8(fs_.readAll()).trimmed();
                return;
            }
        }
        mounted_ = true;
    }
    ~Share() {
        if (!mounted_) return;
        for (const char* unmount : {"fusermount3", "fusermount", "umount"}) {
            const QString program = QStandardPaths::findExecutable(unmount);
            if (!program.isEmpty() && QProcess::execute(program, {"-u", mountPoint()}) == 0) break;
        }
        if (!fs_.waitForFinished(30000)) {
            fs_.kill();
            fs_.waitForFinished(30000);
        }
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    const QString& skipReason() const { return skip_; }
    QString mountPoint() const { return top_.filePath("share"); }
    QString file(const QString& name) const { return mountPoint() + "/" + name; }

private:
    QTemporaryDir top_, source_;
    QProcess fs_;
    QString skip_;
    bool mounted_ = false;
};

#define SKIP_WITHOUT(share)                                                                \
    if (!(share).skipReason().isEmpty()) GTEST_SKIP() << qPrintable((share).skipReason()); \
    static_assert(true)

QStringList titles(LibraryDb& db) {
    QStringList out;
    for (Cursor c = db.openRecordset(Stmt::foldersel); !c.eof(); c.moveNext()) out << c.fields(0);
    return out;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A fresh list on the share, with one registered folder.
QString makeListOn(const Share& share) {
    const QString db = share.file("data.mdb");
    library::createDatabase(db, fixtures::kPassword);
    LibraryDb::open(db, fixtures::kPassword)->execute(Stmt::folderins, {"registered", "/music/"});
    return db;
}

TEST(OtherOwnerShare, RegistrationsAndTrackListsAreWrittenThere) {
    Share share(2);
    SKIP_WITHOUT(share);
    QString db;
    ASSERT_NO_THROW(db = makeListOn(share));
    // The share says what the test means it to: another owner, two names.
    struct stat st {};
    ASSERT_EQ(::lstat(native(db).constData(), &st), 0);
    ASSERT_EQ(st.st_uid, uid_t(kShareOwner));
    ASSERT_EQ(st.st_nlink, nlink_t(2));
    {
        std::unique_ptr<LibraryDb> opened;
        ASSERT_NO_THROW(opened = LibraryDb::open(db, fixtures::kPassword));
        try {
            opened->execute(Stmt::folderins, {"second", "/second/"});
            // What Play stores: the track list in one transaction, then a shuffle pick.
            library::Transaction t(*opened);
            opened->execute(Stmt::trackdel);
            opened->execute(Stmt::trackins, {"/music/a.wav"});
            opened->execute(Stmt::trackins, {"/music/b.wav"});
            t.commit();
            opened->writeHistoryLater(Stmt::historyins, {"1"});
            opened->flushHistory();
        } catch (const LibraryError& e) {
            FAIL() << e.what();
        }
    }
    std::unique_ptr<LibraryDb> again = LibraryDb::open(db, fixtures::kPassword);
    EXPECT_EQ(titles(*again), QStringList({"registered", "second"}));
    EXPECT_EQ(again->openRecordset(Stmt::tracksel).fields(0), "/music/a.wav");
    EXPECT_EQ(again->integrityCheck(), "ok");
    again.reset();
    EXPECT_EQ(entries(share.mountPoint()), QStringList{"data.mdb"});
}

// A write of the list on the share cut off by a kill leaves its journal there, of the share's
// owner as everything is: the next open applies it.
TEST(OtherOwnerShare, AJournalLeftByACutOffWriteIsApplied) {
    Share share(1);
    SKIP_WITHOUT(share);
    QTemporaryDir live;
    const QString livePath = fixtures::makeLibraryFile(live);
    libfix::rawExec(livePath, fixtures::kPassword, "INSERT INTO フォルダ VALUES ('registered', '/music/');");
    const QString db = share.file("data.mdb");
    ASSERT_TRUE(libfix::snapshotMidTransaction(livePath, fixtures::kPassword, db));
    ASSERT_EQ(QFileInfo(library::journalPath(db)).ownerId(), uint(kShareOwner));
    std::unique_ptr<LibraryDb> opened;
    try {
        opened = LibraryDb::open(db, fixtures::kPassword);
    } catch (const LibraryError& e) {
        FAIL() << e.what();
    }
    EXPECT_EQ(titles(*opened), QStringList{"registered"});  // as before the cut-off write
    EXPECT_EQ(opened->integrityCheck(), "ok");
    opened.reset();
    EXPECT_EQ(entries(share.mountPoint()), QStringList{"data.mdb"});
}

enum class Entry { linkOutside, dangling, hardLinkToLibrary, fifo, folder };

struct Case {
    const char* name;
    bool journal;  // under the journal's name, else under its owner file's
    Entry entry;
};

// What is dangerous stays refused on such a share. There every file says it has two names: a
// hard link to data.mdb is known by its inode number.
TEST(OtherOwnerShare, WhatStandsBesideTheFileIsStillRefused) {
    Share share(2);
    SKIP_WITHOUT(share);
    QString db;
    ASSERT_NO_THROW(db = makeListOn(share));
    QTemporaryDir outside;
    const QString precious = outside.filePath("precious.txt");
    fixtures::writeBytes(precious, "someone else's file");
    const QString notThere = outside.filePath("made-by-nobody.txt");
    const Case cases[] = {
        {"owner: link to a file outside", false, Entry::linkOutside},
        {"owner: dangling link", false, Entry::dangling},
        {"owner: folder", false, Entry::folder},
        {"journal: link to a file outside", true, Entry::linkOutside},
        {"journal: dangling link", true, Entry::dangling},
        {"journal: hard link to data.mdb", true, Entry::hardLinkToLibrary},
        {"journal: fifo", true, Entry::fifo},
    };
    std::unique_ptr<LibraryDb> opened = LibraryDb::open(db, fixtures::kPassword);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = c.journal ? library::journalPath(db) : library::journalOwnerPath(db);
        switch (c.entry) {
            case Entry::linkOutside:
                ASSERT_EQ(::symlink(native(precious).constData(), native(at).constData()), 0);
                break;
            case Entry::dangling:
                ASSERT_EQ(::symlink(native(notThere).constData(), native(at).constData()), 0);
                break;
            case Entry::hardLinkToLibrary:
                ASSERT_EQ(::link(native(db).constData(), native(at).constData()), 0);
                break;
            case Entry::fifo:
                ASSERT_EQ(::mkfifo(native(at).constData(), 0600), 0);
                break;
            case Entry::folder:
                ASSERT_TRUE(QDir().mkdir(at));
                break;
        }
        try {
            opened->execute(Stmt::folderins, {"through it", "/x/"});
            ADD_FAILURE() << "written";
        } catch (const LibraryError& e) {
            EXPECT_TRUE(e.message().contains(QFileInfo(at).fileName())) << e.what();
            EXPECT_TRUE(e.message().contains("何も書き込んでいません")) << e.what();
        }
        EXPECT_EQ(fixtures::readBytes(precious), "someone else's file");
        EXPECT_FALSE(QFileInfo::exists(notThere));
        if (c.entry == Entry::folder)
            ASSERT_TRUE(QDir().rmdir(at));
        else
            ASSERT_EQ(::unlink(native(at).constData()), 0);
        EXPECT_NO_THROW(opened->execute(Stmt::folderdel, {"/music/"}));
        EXPECT_NO_THROW(opened->execute(Stmt::folderins, {"registered", "/music/"}));
    }
    EXPECT_EQ(titles(*opened), QStringList{"registered"});
    EXPECT_EQ(opened->integrityCheck(), "ok");
}

}  // namespace
#endif
