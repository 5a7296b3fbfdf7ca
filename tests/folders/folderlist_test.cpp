// The folder list's first fill may take rows read ahead by whoever opened the library.
#include "folders/folderlist.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include "folders/folder_grid.h"
#include "library/librarydb.h"
#include "support/fixtures.h"

using library::Stmt;

namespace {

TEST(FolderListReadAhead, ServesOneFillOfItsOwnLibraryThenTheTableIsRead) {
    QTemporaryDir dir, otherDir;
    auto db = fixtures::openFreshLibrary(dir);
    auto other = fixtures::openFreshLibrary(otherDir);
    db->execute(Stmt::folderins, {"春", "/music/春/"});
    const library::Cursor readBefore = folders::readFolders(*db);
    db->execute(Stmt::folderins, {"秋", "/music/秋/"});  // after the read: not in those rows

    FolderGrid grid;
    QLabel count;
    folders::readAhead(*db, readBefore);
    folders::gridset(grid, count, *other);  // another library: the rows read ahead are not its
    EXPECT_EQ(count.text(), QStringLiteral("0件"));
    folders::gridset(grid, count, *db);  // and they were dropped with that fill
    EXPECT_EQ(count.text(), QStringLiteral("2件"));

    folders::readAhead(*db, readBefore);
    folders::gridset(grid, count, *db);
    EXPECT_EQ(count.text(), QStringLiteral("1件")) << "the fill shows the rows read ahead";
    EXPECT_EQ(grid.textMatrix(1, 1), QStringLiteral("春"));
    EXPECT_EQ(grid.textMatrix(1, 2), QStringLiteral("/music/春/"));
    folders::gridset(grid, count, *db);
    EXPECT_EQ(count.text(), QStringLiteral("2件")) << "the next fill reads the table";
    EXPECT_EQ(grid.textMatrix(2, 1), QStringLiteral("秋"));
}

}  // namespace
