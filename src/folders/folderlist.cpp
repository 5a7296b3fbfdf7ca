#include "folders/folderlist.h"

#include <QLabel>
#include <QMessageBox>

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

void gridset(FolderGrid& grid, QLabel& countLabel, library::LibraryDb& db) {
    grid.setRows(1);
    grid.setRow(0);
    library::Cursor foldercursor = db.openRecordset(library::Stmt::foldersel);
    if (foldercursor.eof()) {
        grid.setRows(2);
        countLabel.setText(QStringLiteral("0件"));
        return;
    }
    foldercursor.moveLast();
    const int n = foldercursor.recordCount();
    grid.setRows(n + 1);
    countLabel.setText(QStringLiteral("%1件").arg(n));
    foldercursor.moveFirst();
    for (int i = 1; !foldercursor.eof(); ++i, foldercursor.moveNext()) {
        grid.setTextMatrix(i, 1, foldercursor.fields(0));
        grid.setTextMatrix(i, 2, foldercursor.fields(1));
    }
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
