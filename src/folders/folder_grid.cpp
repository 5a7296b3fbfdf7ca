#include "folders/folder_grid.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "folders/folder_drop.h"
#include "folders/folder_grid_model.h"
#include "widgets/path_text.h"

namespace {

constexpr int kCols = FolderGridModel::kCols;
static_assert(FolderGrid::kDefaultColour == FolderGridModel::kNoColour);

// Paints the grid's own selection rather than the selection model's. A selected cell that
// has a colour of its own keeps it (the play marker must stay visible) and shows the
// selection as a frame.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(FolderGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        const int r = index.row() + 1;
        const int c = index.column();
        const bool selected = grid_->isCellSelected(r, c);
        const bool coloured = grid_->cellBackColorAt(r, c) != FolderGrid::kDefaultColour;
        if (selected && !coloured)
            opt.state |= QStyle::State_Selected;
        else
            opt.state &= ~QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, opt, index);
        if (selected && coloured) {
            painter->save();
            QPen pen(option.palette.color(QPalette::Active, QPalette::Highlight), 2);
            pen.setJoinStyle(Qt::MiterJoin);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
            painter->restore();
        }
    }

protected:
    // The folder column reads left to right, with right-to-left names in their order.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == 2) {
            option->text = leftToRightPath(option->text);
            option->direction = Qt::LeftToRight;
        }
    }

private:
    FolderGrid* grid_;
};

}  // namespace

FolderGrid::FolderGrid(QWidget* parent) : QTableView(parent), cells_(new FolderGridModel(this)) {
    setModel(cells_);
    cells_->setTableRows(1);

    verticalHeader()->hide();
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(0);  // the marker column is narrower than the style's least
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSortingEnabled(false);

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selection is the grid's own (see CellDelegate); the user cannot make one.
    setSelectionMode(QAbstractItemView::NoSelection);
    setDragEnabled(false);
    // Only folders from outside are taken (see dropEvent); the table's own moving of rows is off.
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setAcceptDrops(true);
    setTabKeyNavigation(false);  // Tab moves on to the next control
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new CellDelegate(this));

    // The selection stays as plain to see when another control has the focus.
    QPalette pal = palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    setPalette(pal);

    fitRowHeight();
    syncView();
}

FolderGrid::~FolderGrid() = default;

void FolderGrid::fitRowHeight() {
    const int h = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(h);
    verticalHeader()->setDefaultSectionSize(h);
}

void FolderGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitRowHeight();
}

int FolderGrid::rows() const { return cells_->rowCount() + 1; }

int FolderGrid::cols() const { return kCols; }

void FolderGrid::setRows(int n) {
    n = std::max(n, 1);
    syncing_ = true;
    cells_->setTableRows(n - 1);
    syncing_ = false;
    if (row_ >= n) {
        row_ = 0;
        colSel_ = col_;
    }
    syncView();
}

void FolderGrid::showRows(int count, RowTexts text) {
    syncing_ = true;
    cells_->showRows(count, std::move(text));
    syncing_ = false;
    row_ = 0;
    colSel_ = col_;
    syncView();
}

bool FolderGrid::validCell(int r, int c) const { return r >= 0 && r < rows() && c >= 0 && c < kCols; }

void FolderGrid::setRow(int r) {
    if (r < 0 || r >= rows()) return;
    row_ = r;
    colSel_ = col_;
    syncView();
}

void FolderGrid::setCol(int c) {
    if (c < 0 || c >= kCols) return;
    col_ = c;
    colSel_ = c;
    syncView();
}

void FolderGrid::setColSel(int c) {
    if (c < 0 || c >= kCols) return;
    colSel_ = c;
    viewport()->update();
}

bool FolderGrid::isCellSelected(int r, int c) const {
    return r == row_ && c >= std::min(col_, colSel_) && c <= std::max(col_, colSel_);
}

QString FolderGrid::textMatrix(int r, int c) const { return cells_->text(r, c); }

void FolderGrid::setTextMatrix(int r, int c, const QString& text) { cells_->setText(r, c, text); }

QString FolderGrid::text() const { return textMatrix(row_, col_); }

void FolderGrid::setText(const QString& text) { setTextMatrix(row_, col_, text); }

int FolderGrid::cellBackColorAt(int r, int c) const { return cells_->colour(r, c); }

int FolderGrid::cellBackColor() const { return cellBackColorAt(row_, col_); }

void FolderGrid::setCellBackColor(int colour) { cells_->setColour(row_, col_, colour); }

void FolderGrid::setColWidth(int c, int twips) {
    if (c < 0 || c >= kCols) return;
    twips = std::max(twips, 0);
    twips_[c] = twips;
    setColumnWidth(c, twips / kTwipsPerPixel);
}

int FolderGrid::colWidth(int c) const {
    if (c < 0 || c >= kCols) return 0;
    const int px = columnWidth(c);
    if (twips_[c] >= 0 && twips_[c] / kTwipsPerPixel == px) return twips_[c];
    return px * kTwipsPerPixel;
}

void FolderGrid::syncView() {
    syncing_ = true;
    const QModelIndex cell = row_ >= 1 ? model()->index(row_ - 1, col_) : QModelIndex();
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    syncing_ = false;
    viewport()->update();
}

void FolderGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (syncing_ || !current.isValid()) return;
    // The table moved its own current cell (keyboard): follow it.
    row_ = current.row() + 1;
    col_ = current.column();
    colSel_ = col_;
    viewport()->update();
}

QModelIndex FolderGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (row_ == 0) {
        // From the header row only downwards, into the first ordinary row.
        if (rowCount() > 0 && (action == MoveDown || action == MovePageDown)) return model()->index(0, col_);
        return QModelIndex();
    }
    return QTableView::moveCursor(action, modifiers);
}

void FolderGrid::mousePressEvent(QMouseEvent* event) {
    // Neither the table's selecting nor its dragging: a press only picks the current cell.
    pressedOnCell_ = false;
    if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    row_ = index.row() + 1;
    col_ = index.column();
    colSel_ = col_;
    // Keep the clicked cell where it is under the mouse.
    const bool scroll = hasAutoScroll();
    setAutoScroll(false);
    syncView();
    setAutoScroll(scroll);
    pressedOnCell_ = true;
}

void FolderGrid::mouseMoveEvent(QMouseEvent*) {}

void FolderGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedOnCell_) return;
    pressedOnCell_ = false;
    emit gridClick();
}

// The second press of a double click makes no second click.
void FolderGrid::mouseDoubleClickEvent(QMouseEvent*) { pressedOnCell_ = false; }

void FolderGrid::keyPressEvent(QKeyEvent* event) {
    // Space never reaches the table: there it would search for a title starting with a blank.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (event->isAutoRepeat() || row_ < 1) return;  // held down: one toggle; the header: as a click there
        col_ = 0;
        colSel_ = 0;
        syncView();
        emit gridClick();
        return;
    }
    QTableView::keyPressEvent(event);
}

void FolderGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(viewport());
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
}

void FolderGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void FolderGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

// ---- a folder dropped from a file manager -------------------------------------------------

namespace {
// Takes a drag carrying local folders or files as a copy (they stay where they are); refuses
// the rest, which the pointer shows as usual.
void take(QDropEvent* event, bool carriesFolders) {
    if (!carriesFolders) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
}  // namespace

// Looked at once per drag: the pointer moves often, and each look asks the file system.
void FolderGrid::dragEnterEvent(QDragEnterEvent* event) {
    dragCarriesFolders_ = !droppedFolders(event->mimeData()).isEmpty();
    take(event, dragCarriesFolders_);
}

// Anywhere over the list, not only over a row.
void FolderGrid::dragMoveEvent(QDragMoveEvent* event) { take(event, dragCarriesFolders_); }

// Several folders are taken too, to be told that one is registered at a time.
void FolderGrid::dropEvent(QDropEvent* event) {
    const QStringList folders = droppedFolders(event->mimeData());
    take(event, !folders.isEmpty());
    if (folders.size() == 1)
        emit folderDropped(folders.constFirst());
    else if (folders.size() > 1)
        emit tooManyFolders(folders);
}
