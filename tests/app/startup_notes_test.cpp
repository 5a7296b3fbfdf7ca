// A journal that belonged to another file (the file was replaced by a restored backup while a
// write of the other was cut off) is set aside at the open: the user is told what it is and
// where it was put, in a box that leaves the window usable, and on the terminal.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>

#include <QDir>
#include <QFile>

#include "library/db_fixtures.h"
#include "library/librarydb.h"
#include "support/fixtures.h"
#include "support/program_child.h"
#include "support/wait.h"

namespace {

TEST(StartupNotes, AJournalSetAsideIsToldWithWhereItIs) {
    ProgramChild child;
    QTemporaryDir live;
    const QString livePath = live.filePath("live.mdb");
    library::createDatabase(livePath, library::passwordSetting());
    ASSERT_TRUE(libfix::snapshotMidTransaction(livePath, library::passwordSetting(), live.filePath("other.mdb")));
    ASSERT_TRUE(QFile::copy(libfix::journalOf(live.filePath("other.mdb")), libfix::journalOf(child.db)));
    fixtures::writeBytes(library::journalOwnerPath(child.db), library::identityOf(livePath).toText().toLatin1());

    ASSERT_TRUE(child.start("play", "dummy"));
    ASSERT_TRUE(child.waitFor("box")) << child.said().constData();
    EXPECT_TRUE(child.waitFor("heard")) << "the window is usable meanwhile: " << child.said().constData();
    QString terminal;
    const QString aside = QDir::toNativeSeparators(libfix::journalOf(child.db) + ".replaced");
    waitUntil([&] {
        terminal += QString::fromLocal8Bit(child.process.readAllStandardError());
        return terminal.contains(aside);
    });
    EXPECT_TRUE(terminal.contains(aside)) << qPrintable(terminal);
    EXPECT_TRUE(terminal.contains("ジャーナル")) << qPrintable(terminal);
    QString why;
    EXPECT_TRUE(child.endsOn(SIGTERM, 0, &why)) << why.toStdString();
    EXPECT_TRUE(child.folderListIntact(&why)) << why.toStdString();
}

}  // namespace
#endif
