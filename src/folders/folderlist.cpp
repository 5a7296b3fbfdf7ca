#include "folders/folderlist.h"

#include <QLabel>
#include <QMessageBox>
#include <utility>

#include "folders/folder_grid.h"
#include "library/librarydb.h"

namespace folders {

void gridhead(FolderGrid& grid) {
    static const struct {
        const char* text;
        int width;
    } columns[] = {{"", 300}, {"タイトル", 2000}, {"フォルダ", 5000}};
    grid.setRow(0);
    for (int i = 0; i < 3; ++i) {
        grid.setCol(i);
        grid.setText(QString::fromUtf8(columns[i].text));
        grid.setColWidth(i, columns[i].width);
    }
}

library::Cursor readFolders(library::LibraryDb& db) { return db.openRecordset(library::Stmt::foldersel); }

namespace {

// Fills the emptied grid from the folder rows.
void showFolders(FolderGrid& grid, QLabel& countLabel, library::Cursor foldercursor) {
    if (foldercursor.eof()) {
        grid.setRows(2);
        countLabel.setText(QStringLiteral("0件"));
        return;
    }
    const int n = foldercursor.recordCount();
    countLabel.setText(QStringLiteral("%1件").arg(n));
    // Row i + 1 shows the cursor's row i: title, then folder. The grid asks for a row's texts
    // when it draws the row, so 10,000 folders cost no more to show than ten.
    grid.showRows(n, [foldercursor](int row, int column) mutable {
        foldercursor.moveTo(row);
        return foldercursor.fields(column);
    });
}

}  // namespace

void gridset(FolderGrid& grid, QLabel& countLabel, library::LibraryDb& db) {
    grid.setRows(1);
    grid.setRow(0);
    showFolders(grid, countLabel, readFolders(db));
}

void gridset(FolderGrid& grid, QLabel& countLabel, library::Cursor folderRows) {
    grid.setRows(1);
    grid.setRow(0);
    showFolders(grid, countLabel, std::move(folderRows));
}

void celset(FolderGrid& grid, int& row) {
    if (row >= grid.rows()) row = grid.rows() - 1;
    grid.setRow(row);
    grid.setCol(1);
    grid.setColSel(2);
}

void toggleMark(FolderGrid& grid) {
    const int colour = grid.cellBackColor() == kMarkColour ? kUnmarkColour : kMarkColour;
    grid.setCol(0);
    grid.setCellBackColor(colour);
}

bool holdsFolder(const FolderGrid& grid, int r) {
    return r >= 1 && r < grid.rows() && !grid.textMatrix(r, 2).isEmpty();
}

QString deleteQuestion(const QString& title) {
    return QStringLiteral("'") + title + QStringLiteral("' を削除します。よろしいですか？");
}

bool confirmDelete(QWidget* parent, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("メッセージ"), deleteQuestion(title),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("deleteQuestion"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace folders
