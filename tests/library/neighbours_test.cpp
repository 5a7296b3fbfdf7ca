// What anyone who can write to the folder may put beside data.mdb under the names of the
// journal and of its owner file: a link to another file or to data.mdb itself, a dangling
// link, a hard link to data.mdb, a FIFO, a folder, a huge file. Before the open and while the
// file is open. Nothing outside is written or made, data.mdb keeps its rows, nothing waits,
// and what is refused is said in a message that names the entry.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "library/db_fixtures.h"
#include "library/engine_opens.h"
#include "library/librarydb.h"
#include "library/sidefile.h"
#include "support/fixtures.h"

using library::Cursor;
using library::LibraryDb;
using library::LibraryError;
using library::Stmt;

namespace {

QStringList titles(LibraryDb& db) {
    QStringList out;
    for (Cursor c = db.openRecordset(Stmt::foldersel); !c.eof(); c.moveNext()) out << c.fields(0);
    return out;
}

std::unique_ptr<LibraryDb> openAt(const QString& path) { return LibraryDb::open(path, fixtures::kPassword); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

enum class Entry { linkOutside, linkToLibrary, dangling, hardLinkToLibrary, fifo, folder, huge };
enum class Target { owner, journal };

const char* nameOf(Entry e) {
    switch (e) {
        case Entry::linkOutside:
            return "link_to_a_file_outside";
        case Entry::linkToLibrary:
            return "link_to_data_mdb";
        case Entry::dangling:
            return "dangling_link";
        case Entry::hardLinkToLibrary:
            return "hard_link_to_data_mdb";
        case Entry::fifo:
            return "fifo";
        case Entry::folder:
            return "folder";
        case Entry::huge:
            return "huge_file";
    }
    return "";
}

// A library with one registered folder, a folder outside it holding a file of someone else's,
// and the entry to put beside the library.
struct Scene {
    QTemporaryDir dir, outside;
    QString db = fixtures::makeLibraryFile(dir);
    QString target;
    QString outsideFile = outside.filePath("precious.txt");
    QString notThere = outside.filePath("made-by-nobody.txt");

    explicit Scene(Target t) : target(t == Target::owner ? library::journalOwnerPath(db) : library::journalPath(db)) {
        fixtures::writeBytes(outsideFile, "someone else's file");
        libfix::rawExec(db, fixtures::kPassword, "INSERT INTO フォルダ VALUES ('registered', '/music/');");
    }

    void put(Entry e) {
        const QByteArray at = native(target);
        switch (e) {
            case Entry::linkOutside:
                ASSERT_EQ(::symlink(native(outsideFile).constData(), at.constData()), 0);
                break;
            case Entry::linkToLibrary:
                ASSERT_EQ(::symlink(native(db).constData(), at.constData()), 0);
                break;
            case Entry::dangling:
                ASSERT_EQ(::symlink(native(notThere).constData(), at.constData()), 0);
                break;
            case Entry::hardLinkToLibrary:
                ASSERT_EQ(::link(native(db).constData(), at.constData()), 0);
                break;
            case Entry::fifo:
                ASSERT_EQ(::mkfifo(at.constData(), 0600), 0);
                break;
            case Entry::folder:
                ASSERT_TRUE(QDir().mkdir(target));
                break;
            case Entry::huge: {
                // 100 GB of nothing, as a sparse file: what reads it whole runs out of memory.
                const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::ftruncate(fd, off_t(100) * 1024 * 1024 * 1024), 0);
                ::close(fd);
                break;
            }
        }
    }

    void clear() {
        if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink())
            QDir().rmdir(target);
        else
            ::unlink(native(target).constData());
    }

    // Nothing outside was written or made, and data.mdb still has its one folder (and the
    // file alone holds it: a copy of it opens).
    void expectNothingLost(const char* step, const std::map<std::string, std::string>& outsideBefore) {
        SCOPED_TRACE(step);
        EXPECT_EQ(libfix::folderSnapshot(outside.path()), outsideBefore);
        EXPECT_FALSE(QFileInfo::exists(notThere));
        QTemporaryDir elsewhere;
        ASSERT_TRUE(QFile::copy(db, elsewhere.filePath("copy.mdb")));
        std::unique_ptr<LibraryDb> copy;
        ASSERT_NO_THROW(copy = openAt(elsewhere.filePath("copy.mdb")));
        EXPECT_TRUE(titles(*copy).contains("registered"));
        EXPECT_EQ(copy->integrityCheck(), "ok");
    }
};

// Runs what may wait for ever on a FIFO; true when it ended in time. When it did not, both
// ends of the FIFO are opened so that it can end, and the test fails.
bool endsInTime(const std::function<void()>& work, const QString& fifo) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([work, done] {
        work();
        done->store(true);
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done->load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool inTime = done->load();
    if (!inTime) {
        const int fd = ::open(native(fifo).constData(), O_RDWR | O_NONBLOCK);
        while (!done->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd >= 0) ::close(fd);
    }
    t.join();
    return inTime;
}

struct Case {
    Target target;
    Entry entry;
};

std::string caseName(const ::testing::TestParamInfo<Case>& p) {
    return std::string(p.param.target == Target::owner ? "owner_" : "journal_") + nameOf(p.param.entry);
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Target t : {Target::owner, Target::journal})
        for (Entry e : {Entry::linkOutside, Entry::linkToLibrary, Entry::dangling, Entry::hardLinkToLibrary, Entry::fifo,
                        Entry::folder, Entry::huge})
            cases.push_back({t, e});
    return cases;
}

// What the program makes of the entry: an own file of this user's (the huge file) is a leftover
// it may write over or remove; anything else it refuses to write through.
bool refused(const Case& c) { return c.entry != Entry::huge; }

void PrintTo(const Case& c, std::ostream* os) { *os << caseName({c, 0}); }
class Neighbour : public ::testing::TestWithParam<Case> {};

TEST_P(Neighbour, PutThereWhileTheFileIsOpenIsRefusedBeforeAnyWrite) {
    const Case c = GetParam();
    Scene s(c.target);
    std::unique_ptr<LibraryDb> db = openAt(s.db);
    s.put(c.entry);
    const auto outsideBefore = libfix::folderSnapshot(s.outside.path());
    QString message;
    const bool inTime = endsInTime(
        [&] {
            try {
                db->execute(Stmt::folderins, {"new", "/new/"});
            } catch (const LibraryError& e) {
                message = e.message();
            }
            // A track list's many writes in one transaction too.
            try {
                library::Transaction t(*db);
                db->execute(Stmt::trackdel);
                db->execute(Stmt::trackins, {"/music/a.wav"});
                t.commit();
            } catch (const LibraryError& e) {
                if (message.isEmpty()) message = e.message();
            }
        },
        s.target);
    ASSERT_TRUE(inTime) << "a write waited on the entry";
    if (refused(c)) {
        EXPECT_TRUE(message.contains(QFileInfo(s.target).fileName())) << message.toStdString();
        EXPECT_TRUE(message.contains("何も書き込んでいません")) << message.toStdString();
        EXPECT_FALSE(message.contains("trackins") || message.contains("folderins") || message.contains("BEGIN"))
            << message.toStdString();
        if (c.target == Target::owner) {
            EXPECT_EQ(titles(*db), QStringList{"registered"});
        } else {
            // The engine takes anything under the journal's name for a cut-off write to roll
            // back first: a read is refused with the same words.
            try {
                titles(*db);
                ADD_FAILURE() << "read through the entry";
            } catch (const LibraryError& e) {
                EXPECT_TRUE(e.message().contains(QFileInfo(s.target).fileName())) << e.what();
            }
        }
    } else {
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        EXPECT_EQ(titles(*db), QStringList({"new", "registered"}));
    }
    EXPECT_FALSE(db->inTransaction());
    s.expectNothingLost("after the write", outsideBefore);
    // Once the entry is gone, writes go in again.
    s.clear();
    EXPECT_NO_THROW(db->execute(Stmt::folderins, {"later", "/later/"}));
    EXPECT_TRUE(titles(*db).contains("registered"));
    db.reset();
    s.expectNothingLost("after the close", outsideBefore);
    EXPECT_EQ(titles(*openAt(s.db)).contains("later"), true);
}

TEST_P(Neighbour, PutThereBeforeTheOpenIsRemovedOrRefusedWithoutAWrite) {
    const Case c = GetParam();
    Scene s(c.target);
    s.put(c.entry);
    const auto outsideBefore = libfix::folderSnapshot(s.outside.path());
    const QByteArray libraryBefore = fixtures::readBytes(s.db);
    std::unique_ptr<LibraryDb> db;
    QString message;
    const bool inTime = endsInTime(
        [&] {
            try {
                db = openAt(s.db);
                db->execute(Stmt::folderins, {"new", "/new/"});
            } catch (const LibraryError& e) {
                message = e.message();
            }
        },
        s.target);
    ASSERT_TRUE(inTime) << "the open or the write waited on the entry";
    // The owner file is this program's own name: whatever stands there without a journal is
    // removed at the open (never what a link points at), unless it is a folder. Under the
    // journal's name only a file can be a journal: anything else ends the open.
    const bool refusedAtOpen = c.target == Target::journal ? refused(c) : c.entry == Entry::folder;
    if (refusedAtOpen) {
        EXPECT_EQ(db, nullptr);
        EXPECT_TRUE(message.contains(QFileInfo(s.target).fileName())) << message.toStdString();
        EXPECT_TRUE(message.contains("取り除いてから")) << message.toStdString();
        EXPECT_EQ(fixtures::readBytes(s.db), libraryBefore);
    } else {
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(titles(*db), QStringList({"new", "registered"}));
        EXPECT_FALSE(library::sidefile::present(s.target)) << "left beside the file";
    }
    db.reset();
    s.expectNothingLost("after the close", outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Entries, Neighbour, ::testing::ValuesIn(allCases()), caseName);

// A write of this file cut off by a kill leaves its hot journal; its owner file is then what
// another user of the folder put there. The journal is the file's own (an owner file that
// cannot be read says nothing, as a missing one): it is applied, nothing waits, nothing outside
// is read or written, and the entry is gone afterwards.
void PrintTo(Entry e, std::ostream* os) { *os << nameOf(e); }
class HotJournalOwner : public ::testing::TestWithParam<Entry> {};

TEST_P(HotJournalOwner, TheJournalIsAppliedAndNothingWaits) {
    const Entry entry = GetParam();
    QTemporaryDir live;
    Scene s(Target::owner);
    const QString livePath = fixtures::makeLibraryFile(live);
    libfix::rawExec(livePath, fixtures::kPassword, "INSERT INTO フォルダ VALUES ('registered', '/music/');");
    ASSERT_TRUE(QFile::remove(s.db));
    ASSERT_TRUE(libfix::snapshotMidTransaction(livePath, fixtures::kPassword, s.db));
    s.put(entry);
    const auto outsideBefore = libfix::folderSnapshot(s.outside.path());
    std::unique_ptr<LibraryDb> db;
    QString message;
    ASSERT_TRUE(endsInTime(
        [&] {
            try {
                db = openAt(s.db);
            } catch (const LibraryError& e) {
                message = e.message();
            }
        },
        s.target));
    if (entry == Entry::folder) {  // never removed: the user is told
        EXPECT_EQ(db, nullptr);
        EXPECT_TRUE(message.contains("data.mdb-journal-owner")) << message.toStdString();
        return;
    }
    ASSERT_NE(db, nullptr) << message.toStdString();
    EXPECT_EQ(titles(*db), QStringList{"registered"});  // rolled back to before the cut-off write
    EXPECT_EQ(db->integrityCheck(), "ok");
    EXPECT_FALSE(library::sidefile::present(library::journalPath(s.db)));
    EXPECT_FALSE(library::sidefile::present(s.target));
    db.reset();
    s.expectNothingLost("after the close", outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Entries, HotJournalOwner,
                         ::testing::Values(Entry::linkOutside, Entry::linkToLibrary, Entry::dangling,
                                           Entry::hardLinkToLibrary, Entry::fifo, Entry::folder, Entry::huge),
                         [](const ::testing::TestParamInfo<Entry>& p) { return std::string(nameOf(p.param)); });

// Leftovers of a kill or a full disk: an owner file without its journal, a journal the engine
// never finished starting (no bytes, or its header not yet written), with or without its owner.
TEST(Leftovers, AreRemovedAtTheOpenAndNothingIsLeftAfterTheClose) {
    const QByteArray unstarted = QByteArray(512, '\0') + QByteArray(4096, 'p');  // a page, no header yet
    const struct {
        const char* name;
        bool owner;
        std::optional<QByteArray> journal;
    } cases[] = {
        {"owner_alone", true, std::nullopt},
        {"empty_journal", false, QByteArray()},
        {"empty_journal_and_owner", true, QByteArray()},
        {"journal_without_header", false, unstarted},
        {"journal_without_header_and_owner", true, unstarted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString db = fixtures::makeLibraryFile(dir);
        libfix::rawExec(db, fixtures::kPassword, "INSERT INTO フォルダ VALUES ('registered', '/music/');");
        if (c.owner) fixtures::writeBytes(library::journalOwnerPath(db), library::identityOf(db).toText().toLatin1());
        if (c.journal) fixtures::writeBytes(library::journalPath(db), *c.journal);
        const auto names = [&] {
            return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        {
            auto opened = openAt(db);
            EXPECT_EQ(names(), QStringList{"data.mdb"});
            EXPECT_EQ(titles(*opened), QStringList{"registered"});
            EXPECT_NO_THROW(opened->execute(Stmt::folderins, {"after", "/a/"}));
        }
        EXPECT_EQ(names(), QStringList{"data.mdb"});
        EXPECT_EQ(titles(*openAt(db)), QStringList({"after", "registered"}));
    }
}

// The engine's own opens of its journal are guarded too: a link put under the journal's name
// between the program's check and the engine's open is not followed.
TEST(EngineOpens, AJournalNameThatIsALinkIsNotFollowedByTheEngine) {
    QTemporaryDir dir, outside;
    const QString db = fixtures::makeLibraryFile(dir);
    library::guardEngineOpens();
    const QString target = outside.filePath("written-through.txt");
    ASSERT_EQ(::symlink(native(target).constData(), native(library::journalPath(db)).constData()), 0);
    sqlite3* raw = libfix::rawOpen(db, fixtures::kPassword);
    const int rc =
        sqlite3_exec(raw, "INSERT INTO フォルダ VALUES ('through the link', '/l/');", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    EXPECT_NE(rc, SQLITE_OK);
    EXPECT_FALSE(QFileInfo::exists(target));
    ::unlink(native(library::journalPath(db)).constData());
    auto opened = openAt(db);
    EXPECT_TRUE(titles(*opened).isEmpty());
}

}  // namespace
#endif
