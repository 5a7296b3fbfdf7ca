// The program with hostile entries beside its data.mdb (under the names of the journal and of
// its owner file), put there before it starts or while it runs: the window comes up, a Play
// that cannot store its list says so, nothing outside the data folder is written, the folder
// list stays, and SIGTERM still ends the program as its close box would.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "library/db_fixtures.h"
#include "library/librarydb.h"
#include "support/fixtures.h"
#include "support/program_child.h"

namespace {

enum class Entry { linkOutside, linkToLibrary, hardLinkToLibrary, fifo, huge };

struct Case {
    const char* what;
    bool journal;       // the journal's name; else the owner file's
    Entry entry;
    bool whileRunning;  // put there once the window is up, then Play; else before the start
    bool hotJournal;    // a write of the file cut off by a kill left its journal
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

void put(Entry e, const QString& at, const QString& library, const QString& outsideFile) {
    const QByteArray name = QFile::encodeName(at);
    switch (e) {
        case Entry::linkOutside:
            ASSERT_EQ(::symlink(QFile::encodeName(outsideFile).constData(), name.constData()), 0);
            break;
        case Entry::linkToLibrary:
            ASSERT_EQ(::symlink(QFile::encodeName(library).constData(), name.constData()), 0);
            break;
        case Entry::hardLinkToLibrary:
            ASSERT_EQ(::link(QFile::encodeName(library).constData(), name.constData()), 0);
            break;
        case Entry::fifo:
            ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
            break;
        case Entry::huge: {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t(100) * 1024 * 1024 * 1024), 0);  // sparse
            ::close(fd);
            break;
        }
    }
}

class Neighbours : public ::testing::TestWithParam<Case> {};

TEST_P(Neighbours, TheProgramAnswersWritesNothingOutsideAndEndsOnSigterm) {
    const Case& c = GetParam();
    ProgramChild child;
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath("precious.txt");
    fixtures::writeBytes(outsideFile, "someone else's file");
    const QString at = c.journal ? library::journalPath(child.db) : library::journalOwnerPath(child.db);
    if (c.hotJournal) {
        // The file as a kill in the middle of a write leaves it: its folder rows are in the journal.
        const QString live = outside.filePath("live.mdb");
        ASSERT_TRUE(QFile::copy(child.db, live));
        ASSERT_TRUE(QFile::remove(child.db));
        ASSERT_TRUE(libfix::snapshotMidTransaction(live, library::passwordSetting(), child.db));
        QFile::remove(live);
        QFile::remove(live + "-journal");
    }
    if (!c.whileRunning) put(c.entry, at, child.db, outsideFile);
    const auto outsideBefore = libfix::folderSnapshot(outside.path());

    ASSERT_TRUE(child.start(c.whileRunning ? "play-on-input" : "play", "dummy"));
    ASSERT_TRUE(child.waitFor("shown")) << child.said().constData();
    if (c.whileRunning) {
        put(c.entry, at, child.db, outsideFile);
        child.process.write("play\n");
        // The list cannot be stored: said, and the window goes on.
        EXPECT_TRUE(child.waitFor("error")) << child.said().constData();
    } else {
        EXPECT_TRUE(child.waitFor("heard")) << child.said().constData();
    }
    QString why;
    EXPECT_TRUE(child.endsOn(SIGTERM, 0, &why)) << why.toStdString();
    EXPECT_EQ(libfix::folderSnapshot(outside.path()), outsideBefore);
    ::unlink(QFile::encodeName(at).constData());
    EXPECT_TRUE(child.folderListIntact(&why)) << why.toStdString();
}

// clang-format off
const Case kCases[] = {
    {"owner_fifo_made_while_running",           false, Entry::fifo,              true,  false},
    {"owner_link_outside_made_while_running",   false, Entry::linkOutside,       true,  false},
    {"owner_link_to_data_mdb_made_while_running", false, Entry::linkToLibrary,   true,  false},
    {"owner_hard_link_to_data_mdb_made_while_running", false, Entry::hardLinkToLibrary, true, false},
    {"journal_link_outside_made_while_running", true,  Entry::linkOutside,       true,  false},
    {"journal_fifo_made_while_running",         true,  Entry::fifo,              true,  false},
    {"owner_link_to_data_mdb_before_the_start", false, Entry::linkToLibrary,     false, false},
    {"owner_fifo_beside_a_hot_journal",         false, Entry::fifo,              false, true},
    {"owner_of_100_gb_beside_a_hot_journal",    false, Entry::huge,              false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Entries, Neighbours, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.what); });

}  // namespace
#endif
