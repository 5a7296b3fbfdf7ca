#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>

#include "library/librarydb.h"
#include "support/fixtures.h"

namespace {

// A library with registered folders and a folder of many names to build from.
struct Workload {
    QTemporaryDir dir;
    QString db, folder;
    Workload() {
        db = fixtures::makeLibraryFile(dir);
        auto lib = library::LibraryDb::open(db, library::connectString(fixtures::kPassword));
        for (int i = 0; i < 40; ++i)
            lib->execute(library::Stmt::folderins, {QStringLiteral("title %1").arg(i), QStringLiteral("/f/%1/").arg(i)});
        QDir(dir.path()).mkpath("many");
        folder = dir.filePath("many") + "/";
        for (int i = 0; i < 20000; ++i) fixtures::writeBytes(folder + QStringLiteral("track %1 with a longish name.wav").arg(i), "");
    }
    void start(QProcess& p, const QStringList& extra) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MELOVA_DB_PASSWORD", fixtures::kPassword);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + "/library_stress", extra);
        ASSERT_TRUE(p.waitForStarted(20000));
        ASSERT_TRUE(p.waitForReadyRead(20000));
    }
    // After whatever happened, the file opens, checks sound and keeps every folder.
    void expectIntact(int folders = 40) {
        auto lib = library::LibraryDb::open(db, library::connectString(fixtures::kPassword));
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
        QProcess p;
        w.start(p, {"build", w.db, w.folder});
        QTest::qWait(150 + 170 * round);
        p.kill();  // SIGKILL where there is one
        ASSERT_TRUE(p.waitForFinished(20000));
        w.expectIntact();
    }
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
