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
#endif

}  // namespace
