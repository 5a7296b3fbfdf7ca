#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>

#include "library/librarydb.h"
#include "support/fixtures.h"
#include "support/wait.h"

namespace {

// A library with registered folders and a folder of many names to build from.
struct Workload {
    QTemporaryDir dir;
    QString db, folder;
    Workload() {
        db = fixtures::makeLibraryFile(dir);
        auto lib = library::LibraryDb::open(db, fixtures::kPassword);
        for (int i = 0; i < 40; ++i)
            lib->execute(library::Stmt::folderins,
                         {QStringLiteral("title %1").arg(i), QStringLiteral("/f/%1/").arg(i)});
        QDir(dir.path()).mkpath("many");
        folder = dir.filePath("many") + "/";
        for (int i = 0; i < 20000; ++i)
            fixtures::writeBytes(folder + QStringLiteral("track %1 with a longish name.wav").arg(i), "");
    }
    void start(QProcess& p, const QStringList& extra) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MELOVA_DB_PASSWORD", fixtures::kPassword);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + "/library_stress", extra);
        ASSERT_TRUE(p.waitForStarted(20000));
        ASSERT_TRUE(p.waitForReadyRead(20000));
    }
    QString journal() const { return db + "-journal"; }
    // Starts a build and kills it while it writes: once the journal is there, and after
    // whatever meanwhile() does. True when the kill landed inside a write (the journal was left
    // behind); false when every try found the build between two writes.
    bool killInsideAWrite(const std::function<void()>& meanwhile = {}) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess p;
            start(p, {"build", db, folder});
            if (!waitUntil([&] { return QFileInfo::exists(journal()); })) return false;
            if (meanwhile) meanwhile();
            p.kill();  // SIGKILL where there is one
            if (!p.waitForFinished(20000)) return false;
            if (QFileInfo::exists(journal())) return true;  // otherwise the write ended first: again
        }
        return false;
    }
    // After whatever happened, the file opens, checks sound and keeps every folder.
    void expectIntact(int folders = 40) {
        auto lib = library::LibraryDb::open(db, fixtures::kPassword);
        EXPECT_EQ(lib->integrityCheck(), "ok");
        library::Cursor c = lib->openRecordset(library::Stmt::foldersel);
        c.moveLast();
        EXPECT_EQ(c.recordCount(), folders);
        // And it still takes writes.
        EXPECT_NO_THROW(lib->execute(library::Stmt::trackdel));
    }
};

TEST(LibraryCrash, KilledInTheMiddleOfBuildsLosesNoFolder) {
    Workload w;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A little later into the write each round.
        ASSERT_TRUE(w.killInsideAWrite([round] { QTest::qWait(60 * round); }))
            << "no kill caught a write in the middle";
        w.expectIntact();
        EXPECT_FALSE(QFileInfo::exists(w.journal()));  // rolled back by the open
    }
}

TEST(LibraryCrash, AfterAKillTheJournalOfAReplacedFileIsNotAppliedToTheCopyRestoredOverIt) {
    Workload w;
    const QString backup = w.dir.filePath("backup.mdb");
    ASSERT_TRUE(QFile::copy(w.db, backup));
    const QByteArray backupBytes = fixtures::readBytes(backup);
    {
        // Registered after the backup was taken: the restored copy must not get it back.
        auto lib = library::LibraryDb::open(w.db, fixtures::kPassword);
        lib->execute(library::Stmt::folderins, {"after the backup", "/after/"});
    }
    const QString journal = w.journal();
    // The backup is restored over the file in use, then the program is killed.
    const bool left = w.killInsideAWrite([&] {
        const QString restoring = w.dir.filePath("restoring.mdb");
        QFile::remove(restoring);
        ASSERT_TRUE(QFile::copy(backup, restoring));
        std::filesystem::rename(QFile::encodeName(restoring).toStdString(), QFile::encodeName(w.db).toStdString());
    });
    ASSERT_TRUE(left) << "no kill caught a write in the middle";
    {
        auto lib = library::LibraryDb::open(w.db, fixtures::kPassword);
        EXPECT_EQ(lib->integrityCheck(), "ok");
    }
    EXPECT_EQ(fixtures::readBytes(w.db), backupBytes);  // not a byte of the other file's journal in it
    EXPECT_TRUE(QFileInfo::exists(journal + ".replaced"));
    EXPECT_FALSE(QFileInfo::exists(journal));
    w.expectIntact(40);
}

#ifndef _WIN32
TEST(LibraryCrash, DiskFillingDuringABuildIsReportedAndLosesNoFolder) {
    Workload w;
    QProcess p;
    w.start(p, {"fill", w.db, w.folder, "300000"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 3);
    const QString said = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(said.contains("ディスク") || said.contains("読み書き")) << qPrintable(said);
    w.expectIntact(41);  // and the folder registered after the failure is kept
}

// A store that grows the file, cut off at each of its writes in turn (before the write, or
// with half of it down), as a kill leaves it. The next open must take the file with every
// committed row, whatever the kill left beside it, and leave nothing there.
struct CutStore {
    const char* name;
    const char* what;  // tracks: a list of many tracks in one transaction; title: a long title
    const char* how;   // before: the write never happens; torn: half its bytes are down
};

void PrintTo(const CutStore& c, std::ostream* os) { *os << c.name; }

class CutOff : public ::testing::TestWithParam<CutStore> {};

QStringList column(library::LibraryDb& db, library::Stmt id) {
    QStringList out;
    for (library::Cursor c = db.openRecordset(id); !c.eof(); c.moveNext()) out << c.fields(0);
    return out;
}

QStringList entriesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST_P(CutOff, AtEveryWriteTheNextOpenKeepsEveryCommittedRow) {
    QTemporaryDir base;
    const QString original = fixtures::makeLibraryFile(base);
    QStringList titlesBefore, tracksBefore;
    {
        auto lib = library::LibraryDb::open(original, fixtures::kPassword);
        library::Transaction t(*lib);
        for (int i = 0; i < 40; ++i)
            lib->execute(library::Stmt::folderins,
                         {QStringLiteral("title %1").arg(i), QStringLiteral("/f/%1/").arg(i)});
        for (int i = 0; i < 30; ++i) lib->execute(library::Stmt::trackins, {QStringLiteral("/old/%1.wav").arg(i)});
        t.commit();
        titlesBefore = column(*lib, library::Stmt::foldersel);
        tracksBefore = column(*lib, library::Stmt::tracksel);
    }
    const auto run = [&](const QString& db, long at) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MELOVA_DB_PASSWORD", fixtures::kPassword);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + "/library_stress",
                {"cut", db, QString::number(at), GetParam().how, GetParam().what});
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed());
    };
    // The whole store, uncut: how many writes it makes, and what it leaves.
    QStringList titlesAfter, tracksAfter;
    long writes = 0;
    {
        QTemporaryDir dir;
        const QString db = dir.filePath("data.mdb");
        ASSERT_TRUE(QFile::copy(original, db));
        const auto [code, said] = run(db, 0);
        ASSERT_EQ(code, 0) << qPrintable(said);
        writes = said.toLong();
        auto lib = library::LibraryDb::open(db, fixtures::kPassword);
        titlesAfter = column(*lib, library::Stmt::foldersel);
        tracksAfter = column(*lib, library::Stmt::tracksel);
        ASSERT_GT(QFileInfo(db).size(), QFileInfo(original).size()) << "the store does not grow the file";
    }
    ASSERT_GT(writes, 3);
    for (long at = 1; at <= writes; ++at) {
        SCOPED_TRACE(at);
        QTemporaryDir dir;
        const QString db = dir.filePath("data.mdb");
        ASSERT_TRUE(QFile::copy(original, db));
        ASSERT_EQ(run(db, at).first, 9) << "not cut off";
        try {
            auto lib = library::LibraryDb::open(db, fixtures::kPassword);
            EXPECT_EQ(lib->integrityCheck(), "ok");
            const QStringList titles = column(*lib, library::Stmt::foldersel);
            const QStringList tracks = column(*lib, library::Stmt::tracksel);
            // All of the store or none of it.
            EXPECT_TRUE(titles == titlesBefore || titles == titlesAfter) << titles.size();
            EXPECT_TRUE(tracks == tracksBefore || tracks == tracksAfter) << tracks.size();
            EXPECT_EQ(entriesIn(dir.path()), QStringList{"data.mdb"}) << "left beside it after the open";
            EXPECT_NO_THROW(lib->execute(library::Stmt::historyins, {"1"}));
        } catch (const library::LibraryError& e) {
            ADD_FAILURE() << qPrintable(e.message());
        }
        EXPECT_EQ(entriesIn(dir.path()), QStringList{"data.mdb"}) << "left beside it after the close";
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, CutOff,
                         ::testing::Values(CutStore{"track_list", "tracks", "before"},
                                           CutStore{"track_list_torn", "tracks", "torn"},
                                           CutStore{"long_title", "title", "before"},
                                           CutStore{"long_title_torn", "title", "torn"}),
                         [](const auto& test) { return std::string(test.param.name); });
#endif

}  // namespace
