// The folder list's first fill may take rows read before by whoever opened the library.
#include "folders/folderlist.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include "folders/folder_grid.h"
#include "library/librarydb.h"
#include "support/fixtures.h"

using library::Stmt;

namespace {

TEST(FolderListFirstFill, ShowsTheRowsReadBeforeThenTheNextFillReadsTheTable) {
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    db->execute(Stmt::folderins, {"春", "/music/春/"});
    const library::Cursor readBefore = folders::readFolders(*db);
    db->execute(Stmt::folderins, {"秋", "/music/秋/"});  // after the read: not in those rows

    FolderGrid grid;
    QLabel count;
    folders::gridset(grid, count, readBefore);
    EXPECT_EQ(count.text(), QStringLiteral("1件")) << "the fill shows the rows read before";
    EXPECT_EQ(grid.rows(), 2);
    EXPECT_EQ(grid.textMatrix(1, 1), QStringLiteral("春"));
    EXPECT_EQ(grid.textMatrix(1, 2), QStringLiteral("/music/春/"));
    folders::gridset(grid, count, *db);
    EXPECT_EQ(count.text(), QStringLiteral("2件")) << "the next fill reads the table";
    EXPECT_EQ(grid.textMatrix(2, 1), QStringLiteral("秋"));

    // Rows read from an empty table show the empty list.
    db->execute(Stmt::folderdel, {"/music/春/"});
    db->execute(Stmt::folderdel, {"/music/秋/"});
    folders::gridset(grid, count, folders::readFolders(*db));
    EXPECT_EQ(count.text(), QStringLiteral("0件"));
    EXPECT_EQ(grid.rows(), 2);  // header and one empty row
}

}  // namespace
