#include "folders/folder_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "support/wait.h"

namespace {

QStyle* fusion() {
    static std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    return style.get();
}

// A grid of the main window's size with `rows` rows (header included), each ordinary row
// holding "t<r>" and "f<r>" in its title and folder columns.
struct Rig {
    FolderGrid grid;

    explicit Rig(int rows) {
        grid.setStyle(fusion());
        grid.resize(449, 217);
        grid.setRows(rows);
        for (int r = 1; r < rows; ++r) {
            grid.setTextMatrix(r, 1, QStringLiteral("t%1").arg(r));
            grid.setTextMatrix(r, 2, QStringLiteral("f%1").arg(r));
        }
    }

    void show() {
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, 10000));
    }

    // Where cell (r, c) of an ordinary row is, in the viewport.
    QRect cellRect(int r, int c) const { return grid.visualRect(grid.model()->index(r - 1, c)); }

    // The selection the grid reports, as one string per row with one mark per column.
    std::string selection() const {
        std::string s;
        for (int r = 0; r < grid.rows(); ++r) {
            if (r) s += '|';
            for (int c = 0; c < grid.cols(); ++c) s += grid.isCellSelected(r, c) ? 'x' : '.';
        }
        return s;
    }
};

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(FolderGridRows, ShrinkingDropsRowsWithTheirTextsAndColours) {
    Rig rig(4);
    rig.grid.setTextMatrix(0, 1, QStringLiteral("Title"));
    for (int r = 1; r <= 3; ++r) {
        rig.grid.setRow(r);
        rig.grid.setCol(0);
        rig.grid.setCellBackColor(255);
    }

    rig.grid.setRows(2);
    EXPECT_EQ(rig.grid.rows(), 2);
    EXPECT_EQ(rig.grid.rowCount(), 1) << "row 0 is the header, not a table row";
    EXPECT_EQ(rig.grid.textMatrix(1, 1), QStringLiteral("t1")) << "a surviving row keeps its text";
    EXPECT_EQ(rig.grid.cellBackColorAt(1, 0), 255) << "and its colour";

    rig.grid.setRows(4);
    for (int r = 2; r <= 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(rig.grid.textMatrix(r, c), QString()) << r << "," << c;
            EXPECT_EQ(rig.grid.cellBackColorAt(r, c), FolderGrid::kDefaultColour) << r << "," << c;
        }

    rig.grid.setRows(1);
    EXPECT_EQ(rig.grid.rows(), 1);
    EXPECT_EQ(rig.grid.rowCount(), 0);
    EXPECT_EQ(rig.grid.textMatrix(0, 1), QStringLiteral("Title")) << "the header row stays";
    rig.grid.setRows(3);
    EXPECT_EQ(rig.grid.textMatrix(1, 1), QString());
    EXPECT_EQ(rig.grid.cellBackColorAt(1, 0), FolderGrid::kDefaultColour);
}

TEST(FolderGridRows, ShownRowsAreAskedForOnlyWhenDrawnAndChangesGoOnTop) {
    Rig rig(4);
    rig.grid.setRow(2);
    rig.grid.setCol(0);
    rig.grid.setCellBackColor(255);
    auto asked = std::make_shared<int>(0);
    rig.grid.showRows(10000, [asked](int row, int column) {
        ++*asked;
        return QStringLiteral("%1:%2").arg(row).arg(column);
    });
    EXPECT_EQ(rig.grid.rows(), 10001);
    EXPECT_EQ(rig.grid.row(), 0);
    EXPECT_EQ(*asked, 0) << "nothing is made before it is needed";
    rig.show();
    QApplication::processEvents();
    EXPECT_GT(*asked, 0);
    EXPECT_LT(*asked, 1000) << "drawing asks for the rows in sight, not all 10,000";

    EXPECT_EQ(rig.grid.textMatrix(1, 1), QStringLiteral("0:0"));
    EXPECT_EQ(rig.grid.textMatrix(10000, 2), QStringLiteral("9999:1"));
    EXPECT_EQ(rig.grid.textMatrix(1, 0), QString()) << "the marker column starts empty";
    EXPECT_EQ(rig.grid.cellBackColorAt(2, 0), FolderGrid::kDefaultColour) << "the marks went with the old rows";
    EXPECT_EQ(rig.grid.model()->index(4, 2).data().toString(), QStringLiteral("4:1"));

    rig.grid.setTextMatrix(5, 1, QString());
    rig.grid.setTextMatrix(6, 2, QStringLiteral("new"));
    EXPECT_EQ(rig.grid.textMatrix(5, 1), QString()) << "an emptied cell stays empty";
    EXPECT_EQ(rig.grid.textMatrix(6, 2), QStringLiteral("new"));
    EXPECT_EQ(rig.grid.textMatrix(6, 1), QStringLiteral("5:0"));

    rig.grid.setRows(3);
    rig.grid.setRows(5);
    EXPECT_EQ(rig.grid.textMatrix(2, 1), QStringLiteral("1:0"));
    EXPECT_EQ(rig.grid.textMatrix(3, 1), QString()) << "regrown rows are new rows";
    EXPECT_EQ(rig.grid.textMatrix(4, 2), QString());
}

TEST(FolderGridRows, CurrentRowFallsBackToTheHeaderOnlyWhenItGoes) {
    Rig rig(6);
    rig.grid.setRow(3);
    rig.grid.setCol(2);
    rig.grid.setRows(4);
    EXPECT_EQ(rig.grid.row(), 3);
    rig.grid.setRows(3);
    EXPECT_EQ(rig.grid.row(), 0);
    EXPECT_EQ(rig.grid.col(), 2);
    EXPECT_FALSE(rig.grid.currentIndex().isValid()) << "no table cell is current on the header row";
}

TEST(FolderGridHeader, RowZeroTextsAreTheHeaderTexts) {
    Rig rig(3);
    const QString texts[] = {QString(), QStringLiteral("タイトル"), QStringLiteral("フォルダ")};
    rig.grid.setRow(0);
    for (int c = 0; c < 3; ++c) {
        rig.grid.setCol(c);
        rig.grid.setText(texts[c]);
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(rig.grid.textMatrix(0, c), texts[c]);
        EXPECT_EQ(rig.grid.model()->headerData(c, Qt::Horizontal).toString(), texts[c]);
    }
    EXPECT_EQ(rig.grid.model()->index(0, 1).data().toString(), QStringLiteral("t1"))
        << "the first table row is grid row 1";
    EXPECT_FALSE(rig.grid.verticalHeader()->isVisible());
}

TEST(FolderGridCurrentCell, FollowsSetRowAndSetColAndIsTheTablesCurrentCell) {
    Rig rig(4);
    rig.grid.setRow(2);
    rig.grid.setCol(1);
    EXPECT_EQ(rig.grid.row(), 2);
    EXPECT_EQ(rig.grid.col(), 1);
    EXPECT_EQ(rig.grid.text(), QStringLiteral("t2"));
    EXPECT_EQ(rig.grid.currentIndex(), rig.grid.model()->index(1, 1));
    rig.grid.setText(QStringLiteral("new"));
    EXPECT_EQ(rig.grid.textMatrix(2, 1), QStringLiteral("new"));

    rig.grid.setRow(0);
    EXPECT_EQ(rig.grid.row(), 0);
    EXPECT_FALSE(rig.grid.currentIndex().isValid());

    rig.grid.setRow(9);  // no such row
    rig.grid.setCol(3);
    EXPECT_EQ(rig.grid.row(), 0);
    EXPECT_EQ(rig.grid.col(), 1);
}

TEST(FolderGridSelection, SpansFromTheCurrentCellToColSelOnTheCurrentRow) {
    Rig rig(4);
    rig.grid.setRow(2);
    rig.grid.setCol(1);
    EXPECT_EQ(rig.selection(), "...|...|.x.|...") << "at first only the current cell";
    rig.grid.setColSel(2);
    EXPECT_EQ(rig.selection(), "...|...|.xx|...");
    rig.grid.setRow(3);
    EXPECT_EQ(rig.selection(), "...|...|...|.x.") << "moving the current cell starts afresh";
    rig.grid.setCol(2);
    rig.grid.setColSel(0);
    EXPECT_EQ(rig.selection(), "...|...|...|xxx") << "leftwards too";
    rig.grid.setCol(0);
    EXPECT_EQ(rig.selection(), "...|...|...|x..");
}

// Colours as painted: the style may tint the focused cell faintly.
testing::AssertionResult near(QRgb got, QRgb want) {
    const int d = std::max(
        {std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)), std::abs(qBlue(got) - qBlue(want))});
    if (d <= 32) return testing::AssertionSuccess();
    return testing::AssertionFailure() << QColor(got).name().toStdString() << " is not near "
                                       << QColor(want).name().toStdString();
}

// What the grid looks like at the middle of a cell's right half (clear of its text).
QRgb shade(const Rig& rig, const QImage& shot, int r, int c) {
    const QRect cell = rig.cellRect(r, c).translated(rig.grid.viewport()->pos());
    return shot.pixel(cell.right() - cell.width() / 4, cell.center().y());
}

TEST(FolderGridSelection, PaintsExactlyTheSelectionAndKeepsMarkColoursVisible) {
    Rig rig(4);
    rig.grid.setColWidth(0, 300);
    rig.grid.setColWidth(1, 1500);
    rig.grid.setColWidth(2, 1500);
    rig.show();
    rig.grid.setRow(2);
    rig.grid.setCol(1);
    rig.grid.setColSel(2);
    QImage shot = rig.grid.grab().toImage();
    const QRgb highlight = rig.grid.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    const QRgb base = rig.grid.palette().color(QPalette::Base).rgb();
    EXPECT_TRUE(near(shade(rig, shot, 2, 1), highlight));
    EXPECT_TRUE(near(shade(rig, shot, 2, 2), highlight));
    EXPECT_TRUE(near(shade(rig, shot, 2, 0), base));
    EXPECT_TRUE(near(shade(rig, shot, 1, 1), base));

    // A marked cell, even selected, shows its mark.
    rig.grid.setCol(0);
    rig.grid.setCellBackColor(255);
    shot = rig.grid.grab().toImage();
    const QRect marker = rig.cellRect(2, 0).translated(rig.grid.viewport()->pos());
    EXPECT_TRUE(near(shot.pixel(marker.center()), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(shade(rig, shot, 2, 1), base)) << "the rest of the row is no longer selected";
}

struct ColourCase {
    int colour;
    QColor shown;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << QString::number(c.colour, 16).toStdString(); }

class FolderGridColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(FolderGridColours, RoundTripAndShowAsRedGreenBlue) {
    Rig rig(3);
    for (int r : {0, 2}) {
        rig.grid.setRow(r);
        rig.grid.setCol(1);
        EXPECT_EQ(rig.grid.cellBackColor(), FolderGrid::kDefaultColour);
        rig.grid.setCellBackColor(GetParam().colour);
        EXPECT_EQ(rig.grid.cellBackColor(), GetParam().colour);
        EXPECT_EQ(rig.grid.cellBackColorAt(r, 1), GetParam().colour);
        EXPECT_EQ(rig.grid.cellBackColorAt(r, 0), FolderGrid::kDefaultColour) << "only that cell";
    }
    EXPECT_EQ(rig.grid.model()->index(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(), GetParam().shown);
    rig.grid.setCellBackColor(FolderGrid::kDefaultColour);
    EXPECT_EQ(rig.grid.cellBackColor(), FolderGrid::kDefaultColour);
    EXPECT_FALSE(rig.grid.model()->index(1, 1).data(Qt::BackgroundRole).isValid());
}

INSTANTIATE_TEST_SUITE_P(
    Colours, FolderGridColours,
    ::testing::Values(ColourCase{255, QColor(255, 0, 0)}, ColourCase{0xFFFFFF, QColor(255, 255, 255)},
                      ColourCase{0x00FF00, QColor(0, 255, 0)}, ColourCase{0xFF0000, QColor(0, 0, 255)},
                      ColourCase{0x123456, QColor(0x56, 0x34, 0x12)}, ColourCase{0, QColor(0, 0, 0)}),
    [](const auto& testInfo) { return "x" + QString::number(testInfo.param.colour, 16).toStdString(); });

TEST(FolderGridClick, MakesTheClickedCellCurrentThenReportsIt) {
    Rig rig(5);
    rig.show();
    rig.grid.setRow(1);
    rig.grid.setCol(1);
    rig.grid.setColSel(2);
    std::vector<std::pair<int, int>> seen;
    QObject::connect(&rig.grid, &FolderGrid::gridClick, [&] { seen.emplace_back(rig.grid.row(), rig.grid.col()); });

    QTest::mouseClick(rig.grid.viewport(), Qt::LeftButton, Qt::NoModifier, rig.cellRect(2, 0).center());
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_EQ(rig.selection(), "...|...|x..|...|...");

    QTest::mouseClick(rig.grid.viewport(), Qt::LeftButton, Qt::NoModifier, rig.cellRect(4, 2).center());
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 0}, {4, 2}}));
}

TEST(FolderGridClick, HeaderEmptySpaceAndOtherButtonsDoNothing) {
    Rig rig(3);
    rig.show();
    rig.grid.setRow(1);
    rig.grid.setCol(1);
    QSignalSpy clicks(&rig.grid, &FolderGrid::gridClick);
    QHeaderView* header = rig.grid.horizontalHeader();

    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    const QPoint belowRows(rig.cellRect(2, 1).center().x(), rig.cellRect(2, 1).bottom() + 40);
    ASSERT_FALSE(rig.grid.indexAt(belowRows).isValid());
    QTest::mouseClick(rig.grid.viewport(), Qt::LeftButton, Qt::NoModifier, belowRows);
    QTest::mouseClick(rig.grid.viewport(), Qt::RightButton, Qt::NoModifier, rig.cellRect(2, 2).center());

    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(rig.grid.row(), 1);
    EXPECT_EQ(rig.grid.col(), 1);
}

TEST(FolderGridClick, DraggingSelectsNothingMore) {
    Rig rig(5);
    rig.show();
    QSignalSpy clicks(&rig.grid, &FolderGrid::gridClick);
    QWidget* vp = rig.grid.viewport();
    sendMouse(vp, QEvent::MouseButtonPress, rig.cellRect(1, 0).center(), Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, rig.cellRect(2, 1).center(), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, rig.cellRect(3, 2).center(), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, rig.cellRect(3, 2).center(), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(rig.grid.row(), 1);
    EXPECT_EQ(rig.grid.col(), 0);
    EXPECT_EQ(rig.selection(), "...|x..|...|...|...");
    EXPECT_EQ(clicks.count(), 1);
}

TEST(FolderGridEditing, NeitherDoubleClickNorTypingOpensAnEditor) {
    Rig rig(3);
    rig.show();
    QSignalSpy clicks(&rig.grid, &FolderGrid::gridClick);
    // What the window system sends for a double click.
    const QPoint at = rig.cellRect(1, 1).center();
    QWidget* vp = rig.grid.viewport();
    sendMouse(vp, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    sendMouse(vp, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks.count(), 1) << "a double click is one click, not two";
    QTest::keyClicks(&rig.grid, QStringLiteral("xyz"));
    QTest::keyClick(&rig.grid, Qt::Key_F2);
    QApplication::processEvents();
    EXPECT_EQ(rig.grid.findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(rig.grid.textMatrix(1, 1), QStringLiteral("t1"));
}

TEST(FolderGridKeyboard, ArrowsMoveTheCurrentCellWithoutClicking) {
    Rig rig(4);
    rig.show();
    QSignalSpy clicks(&rig.grid, &FolderGrid::gridClick);
    rig.grid.setRow(0);
    rig.grid.setCol(1);
    struct Step {
        Qt::Key key;
        int row, col;
    };
    for (const Step& s :
         {Step{Qt::Key_Up, 0, 1}, Step{Qt::Key_Down, 1, 1}, Step{Qt::Key_Down, 2, 1}, Step{Qt::Key_Right, 2, 2},
          Step{Qt::Key_Up, 1, 2}, Step{Qt::Key_Up, 1, 2}, Step{Qt::Key_Left, 1, 1}}) {
        QTest::keyClick(&rig.grid, s.key);
        EXPECT_EQ(std::make_pair(rig.grid.row(), rig.grid.col()), std::make_pair(s.row, s.col))
            << QKeySequence(s.key).toString().toStdString();
        EXPECT_EQ(rig.selection()[static_cast<size_t>(s.row * 4 + s.col)], 'x');
    }
    EXPECT_EQ(clicks.count(), 0);
}

// Space is a click on the current row's marker cell: the marker cell becomes current and
// gridClick() is reported, once per press. On the header row, as a click there, nothing.
TEST(FolderGridKeyboard, SpaceClicksTheCurrentRowsMarkerCell) {
    Rig rig(4);
    rig.show();
    QSignalSpy clicks(&rig.grid, &FolderGrid::gridClick);
    std::vector<std::pair<int, int>> clicked;  // the current cell at each report
    QObject::connect(&rig.grid, &FolderGrid::gridClick, [&] { clicked.emplace_back(rig.grid.row(), rig.grid.col()); });
    rig.grid.setRow(0);
    rig.grid.setCol(1);
    QTest::keyClick(&rig.grid, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(rig.grid.row(), 0);
    QTest::keyClick(&rig.grid, Qt::Key_Down);
    QTest::keyClick(&rig.grid, Qt::Key_Down);
    QTest::keyClick(&rig.grid, Qt::Key_Space);
    QTest::keyClick(&rig.grid, Qt::Key_Right);
    QTest::keyClick(&rig.grid, Qt::Key_Space);
    EXPECT_EQ(clicked, (std::vector<std::pair<int, int>>{{2, 0}, {2, 0}}));
    // Held down, the key repeats: still one click. With a modifier it is not Space alone.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(&rig.grid, &repeat);
    QTest::keyClick(&rig.grid, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(clicks.count(), 2);
    // A title starting with a blank is not searched for.
    rig.grid.setTextMatrix(3, 1, QStringLiteral(" blank"));
    rig.grid.setRow(1);
    QTest::keyClick(&rig.grid, Qt::Key_Space);
    EXPECT_EQ(rig.grid.row(), 1);
}

// Where the focus is shows from the start, while the header row is current and no cell is.
TEST(FolderGridKeyboard, TheFocusShowsAsARingAlsoOnTheHeaderRow) {
    QWidget window;
    auto* grid = new FolderGrid(&window);
    auto* other = new QLineEdit(&window);
    grid->setStyle(fusion());
    grid->setGeometry(0, 0, 300, 150);
    other->setGeometry(0, 160, 300, 20);
    grid->setRows(3);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
    ASSERT_EQ(grid->row(), 0);
    const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
    auto ringPixels = [&] {
        const QImage img = grid->viewport()->grab().toImage();
        int n = 0;
        for (int x = 0; x < img.width(); ++x) n += QColor(img.pixel(x, img.height() - 2)) == highlight ? 1 : 0;
        return n;
    };
    other->setFocus();
    QApplication::processEvents();
    EXPECT_LT(ringPixels(), 10);
    grid->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_GT(ringPixels(), grid->viewport()->width() - 4);
}

TEST(FolderGridKeyboard, TabLeavesForTheNextControl) {
    QWidget window;
    auto* grid = new FolderGrid(&window);
    auto* next = new QLineEdit(&window);
    grid->setGeometry(0, 0, 300, 150);
    next->setGeometry(0, 160, 300, 20);
    grid->setRows(3);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
    grid->setFocus();
    grid->setRow(1);
    ASSERT_TRUE(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(std::make_pair(grid->row(), grid->col()), std::make_pair(1, 0));
}

TEST(FolderGridColumns, WidthsAreInTwipsAndOverflowScrolls) {
    Rig rig(3);
    struct Width {
        int twips, pixels;
    };
    const Width widths[] = {{300, 20}, {2000, 133}, {5000, 333}};
    for (int c = 0; c < 3; ++c) rig.grid.setColWidth(c, widths[c].twips);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(rig.grid.colWidth(c), widths[c].twips);
        EXPECT_EQ(rig.grid.columnWidth(c), widths[c].pixels);
    }
    rig.show();
    QApplication::processEvents();
    EXPECT_GT(rig.grid.horizontalScrollBar()->maximum(), 0) << "486 px of columns in a 449 px grid";

    rig.grid.setColWidth(2, 3000);
    QApplication::processEvents();
    EXPECT_EQ(rig.grid.horizontalScrollBar()->maximum(), 0);
}

// The tooltip shown over a point of the grid's rows, as plain text without the layout marks;
// empty where none shows.
QString toolTipAt(FolderGrid& grid, const QPoint& at) {
    QToolTip::hideText();
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
    QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid.viewport(), &help);
    QCoreApplication::processEvents();
    if (!QToolTip::isVisible()) return QString();
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    return shown.toPlainText().remove(QChar(0x200E));
}

TEST(FolderGridToolTip, ShowsTheWholeTitleAndFolderOfTheRowUnderThePointer) {
    Rig rig(3);
    const QString title = QStringLiteral("とても長いタイトル <b>の</b> 付いた & クラシック名曲集 第一巻から第十巻まで");
    const QString folder = QStringLiteral("/home/yamada/音楽/") + QString::fromUtf8("שלום/עולם") + "/クラシック/";
    rig.grid.setTextMatrix(1, 1, title);
    rig.grid.setTextMatrix(1, 2, folder);
    rig.grid.setRows(4);  // row 3 is new, hence empty
    rig.show();
    ASSERT_GT(rig.grid.fontMetrics().horizontalAdvance(title), rig.cellRect(1, 1).width()) << "must be cut short";
    const QRect below = rig.cellRect(3, 1);
    const struct {
        const char* name;
        QPoint at;
        QString shown;
    } cases[] = {
        {"the title", rig.cellRect(1, 1).center(), title + "\n" + folder},
        {"the folder", rig.cellRect(1, 2).center(), title + "\n" + folder},
        {"the marker", rig.cellRect(1, 0).center(), title + "\n" + folder},
        {"another row", rig.cellRect(2, 1).center(), QStringLiteral("t2\nf2")},
        {"an empty row", rig.cellRect(3, 2).center(), QString()},
        {"below the rows", QPoint(below.center().x(), below.bottom() + 3 * below.height()), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toolTipAt(rig.grid, c.at), c.shown);
    }
    QToolTip::hideText();
}

// Right-to-left folder names keep their order in the folder column: a path drawn with more
// folders after it starts with the same picture, as it does when every name reads left to
// right. Laid out as one right-to-left run, the second name would come first.
TEST(FolderGridColumns, RightToLeftFolderNamesKeepTheirOrder) {
    Rig rig(2);
    rig.grid.setColWidth(2, 6000);
    rig.show();
    const QString first = QStringLiteral("/m/") + QString::fromUtf8("שלום") + "/";
    const QString longer = first + QString::fromUtf8("עולם") + "/";
    auto cell = [&](const QString& folder) {
        rig.grid.setTextMatrix(1, 2, folder);
        return rig.grid.viewport()->grab(rig.cellRect(1, 2)).toImage();
    };
    const QImage a = cell(first), b = cell(longer);
    const int sameUpTo = rig.grid.fontMetrics().horizontalAdvance(first);
    ASSERT_LT(sameUpTo, a.width());
    EXPECT_EQ(a.copy(0, 0, sameUpTo, a.height()), b.copy(0, 0, sameUpTo, b.height()));
}

}  // namespace
