#pragma once
#include <QString>

#include "library/cursor.h"

class FolderGrid;
class QLabel;
class QWidget;
namespace library {
class LibraryDb;
}

// The folder list of the main window: filling, selecting, marking and the delete question.
namespace folders {

constexpr int kMarkColour = 255;         // red: the row is marked for play
constexpr int kUnmarkColour = 0xFFFFFF;  // white: a mark taken off

// Header texts and column widths; row 0 stays current.
void gridhead(FolderGrid& grid);
// Refills the grid from the folder table in title order and writes the count to countLabel.
// Every mark is cleared and the header row becomes current. Throws library::LibraryError.
void gridset(FolderGrid& grid, QLabel& countLabel, library::LibraryDb& db);
// The same with the folder table as already read (Stmt::foldersel, by whoever opened the
// library, on the thread that opened it): the first fill shows these rows instead of reading
// the same rows again. Window thread only; nothing is written to the library between the read
// and this fill.
void gridset(FolderGrid& grid, QLabel& countLabel, library::Cursor folderRows);
// The folder table in title order (Stmt::foldersel), as gridset shows it.
library::Cursor readFolders(library::LibraryDb& db);
// Makes row current (clamped to the last row; row receives the clamped value) with its
// title and folder cells selected.
void celset(FolderGrid& grid, int& row);
// The grid's Click: the marker cell of the current row toggles when it was clicked itself;
// a click on the title or folder cell always marks.
void toggleMark(FolderGrid& grid);
// True when row r holds a registered folder (not the header, not the empty row).
bool holdsFolder(const FolderGrid& grid, int r);
// Asks whether to delete the folder titled title: true on Yes.
bool confirmDelete(QWidget* parent, const QString& title);
// The question's text.
QString deleteQuestion(const QString& title);

}  // namespace folders
