#pragma once
#include <QString>
#include <QTableView>
#include <functional>

class FolderGridModel;

// The folder list's grid, addressed the way the main window thinks of it: row 0 is the
// header row (the table's horizontal header, so it stays put when the list scrolls) and rows
// 1..rows()-1 are the table's rows 0..rows()-2. The current cell and the selection belong to
// the grid itself, so the header row can be current (then no table cell is). The user cannot
// edit or drag-select; only mouse clicks on ordinary cells report gridClick(), and Space on an
// ordinary row, which makes its marker cell current first: a click on the marker cell from the
// keyboard. While it has the focus a ring in the highlight colour says so, also while the
// header row is current and no cell is. Each row's tooltip shows its whole title and folder.
// A drop from outside (a file manager) of one local folder, or of files in one folder, reports
// folderDropped(); of several folders, tooManyFolders(); anything else is refused.
// The cells live in the grid's own model, not in an item per cell: a list of 10,000 folders is
// shown at once (showRows) and a cell's text is made only when it is drawn or asked for.
class FolderGrid : public QTableView {
    Q_OBJECT
public:
    // Colours are 0x00BBGGRR; a cell never coloured reports this and shows the table's own.
    static constexpr int kDefaultColour = -1;
    static constexpr int kTwipsPerPixel = 15;

    explicit FolderGrid(QWidget* parent = nullptr);
    ~FolderGrid() override;

    int rows() const;
    int rowCount() const { return rows() - 1; }  // the table's rows: all but the header row
    // n >= 1. Dropped rows take their texts and colours with them; new rows are empty. When
    // the current row goes, row 0 becomes current.
    void setRows(int n);
    int cols() const;
    // Replaces every ordinary row at once: rows 1..count, column c of row r showing
    // text(r - 1, c - 1) for c = 1, 2 (column 0 starts empty), asked for only when it is needed;
    // text must give the same answer every time. No colours; row 0 becomes current.
    using RowTexts = std::function<QString(int row, int column)>;
    void showRows(int count, RowTexts text);

    // The current cell. Out-of-range values are ignored. Either call makes the selection
    // just the current cell.
    int row() const { return row_; }
    void setRow(int r);
    int col() const { return col_; }
    void setCol(int c);
    // Selects the current row's cells from the current column to column c.
    void setColSel(int c);
    bool isCellSelected(int r, int c) const;

    // Row 0's texts are the header texts.
    QString textMatrix(int r, int c) const;
    void setTextMatrix(int r, int c, const QString& text);
    QString text() const;
    void setText(const QString& text);

    int cellBackColor() const;
    void setCellBackColor(int colour);
    int cellBackColorAt(int r, int c) const;

    void setColWidth(int c, int twips);
    int colWidth(int c) const;

signals:
    void gridClick();
    void folderDropped(const QString& folder);  // the folder's path, as Qt writes paths
    void tooManyFolders(const QStringList& folders);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool validCell(int r, int c) const;
    // Shows the grid's current cell and selection in the table.
    void syncView();
    // Rows as high as the font needs, as on the classic grid, not the style's roomier default.
    void fitRowHeight();

    int row_ = 0;
    int col_ = 0;
    int colSel_ = 0;  // the selection's far column on the current row
    bool syncing_ = false;
    bool pressedOnCell_ = false;
    bool dragCarriesFolders_ = false;  // the drag over the grid, as it entered
    int twips_[3] = {-1, -1, -1};      // the widths as asked for, so they read back unrounded
    FolderGridModel* cells_;
};
