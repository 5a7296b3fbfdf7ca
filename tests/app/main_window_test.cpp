#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QSet>
#include <QTest>

#include "app/main_window_places.h"
#include "folders/folderlist.h"
#include "support/wait.h"
#include "support/window_fixture.h"
#include "widgets/problems_window.h"

namespace {

// Every control stands at its designed place, in pixels written out here rather than read
// from the table the window is built from (a row of it moved would move the check with it),
// once the captions are fitted and the window is shown, and whatever size the window is given
// after; the table names each control once, and no control is placed outside it.
TEST(MainWindowLayout, EveryControlAtItsPlaceAndSize) {
    WindowFixture f;
    QSet<QString> names;
    for (const ControlPlace& p : kMainWindowPlaces) {
        EXPECT_FALSE(names.contains(QLatin1String(p.name))) << p.name << " twice";
        names << QLatin1String(p.name);
    }
    const struct {
        const char* name;
        QRect r;
    } places[] = {
        {"Label1", {8, 6, 81, 17}},       {"Label6", {104, 8, 65, 17}},     {"Label5", {216, 8, 89, 17}},
        {"Command1", {320, 4, 65, 25}},   {"Command2", {392, 4, 65, 25}},   {"MSFlexGrid1", {8, 32, 449, 217}},
        {"Command5", {8, 256, 41, 25}},   {"Command3", {56, 256, 41, 25}},  {"Command4", {104, 256, 41, 25}},
        {"Command7", {152, 256, 41, 25}}, {"Command6", {200, 256, 41, 25}}, {"Check1", {304, 260, 81, 17}},
        {"Check2", {392, 260, 65, 17}},   {"Label9", {8, 288, 81, 17}},     {"Slider1", {88, 290, 257, 17}},
        {"Label7", {352, 288, 41, 17}},   {"Label8", {404, 288, 9, 17}},    {"Label2", {416, 288, 41, 17}},
        {"Label4", {8, 308, 81, 17}},     {"Label3", {88, 308, 369, 17}},
    };
    QSet<QString> placed;
    for (const auto& p : places) placed << QLatin1String(p.name);
    EXPECT_EQ(names, placed);
    for (QWidget* w : f.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow()) continue;  // a dialog of its own
        EXPECT_TRUE(placed.contains(w->objectName())) << qPrintable(w->objectName());
    }
    EXPECT_EQ(f.window->size(), QSize(465, 329));
    EXPECT_EQ(f.window->windowTitle(), "Ｍｅｌｏｖａ Ver1.10");

    for (const QSize size : {f.window->size(), QSize(800, 600)}) {
        f.window->resize(size);
        QCoreApplication::processEvents();
        for (const auto& p : places) {
            auto* w = f.window->findChild<QWidget*>(QLatin1String(p.name), Qt::FindDirectChildrenOnly);
            ASSERT_TRUE(w) << p.name;
            EXPECT_EQ(w->geometry(), p.r) << p.name << " in a window of " << size.width() << "x" << size.height();
        }
    }
}

TEST(MainWindowLayout, CaptionsFontsAndColours) {
    WindowFixture f;
    MainWindow& w = *f.window;
    EXPECT_EQ(f.ui.listHeading->text(), "リストＢＯＸ");
    EXPECT_EQ(f.ui.addButton->text(), "追 加");
    EXPECT_EQ(f.ui.deleteButton->text(), "削 除");
    EXPECT_EQ(f.ui.shuffleBox->text(), "シャッフル");
    EXPECT_EQ(f.ui.repeatBox->text(), "繰り返し");
    EXPECT_EQ(f.ui.timeHeading->text(), "曲時間情報");
    EXPECT_EQ(f.ui.fileNameHeading->text(), "ファイル名");
    EXPECT_EQ(f.ui.timeSlashLabel->text(), "/");
    EXPECT_FALSE(f.ui.pausedMarker->isVisible());
    EXPECT_TRUE(f.ui.folderCountLabel->alignment() & Qt::AlignRight);
    EXPECT_TRUE(f.ui.elapsedLabel->alignment() & Qt::AlignRight);
    EXPECT_TRUE(f.ui.timeHeading->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(f.ui.timeHeading->palette().color(QPalette::Window), QColor(224, 224, 224));
    EXPECT_EQ(f.ui.fileNameLabel->palette().color(QPalette::Window), QColor(192, 255, 192));
    EXPECT_EQ(f.ui.listHeading->font().families().value(0), "ＭＳ Ｐゴシック");
    EXPECT_TRUE(f.ui.listHeading->font().families().contains("IPAPGothic"));
    // The sizes of the design at 96 dpi, in the layout's pixels, whatever the desktop's text size.
    EXPECT_EQ(f.ui.listHeading->font().pixelSize(), 16);     // 12 pt
    EXPECT_EQ(f.ui.timeSlashLabel->font().pixelSize(), 15);  // 11.25 pt
    EXPECT_LE(f.ui.elapsedLabel->font().pixelSize(), 15);    // or smaller, where "00:00" would not fit
    EXPECT_EQ(f.ui.folderGrid->font().pixelSize(), 12);      // 9 pt
    EXPECT_EQ(w.font().pixelSize(), 12);                   // the window's own, for buttons and check boxes
    // Fixed backgrounds come with a fixed text colour.
    for (QLabel* l : {f.ui.timeHeading, f.ui.fileNameHeading, f.ui.fileNameLabel})
        EXPECT_EQ(l->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::black))
            << qPrintable(l->objectName());
}

TEST(MainWindowStartup, IdleStateAfterLoad) {
    WindowFixture f;
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_EQ(f.ui.totalTimeLabel->text(), "00:00");
    EXPECT_EQ(f.ui.elapsedLabel->text(), "00:00");
    EXPECT_EQ(f.ui.positionSlider->value(), 0);
    EXPECT_EQ(f.ui.positionSlider->minimum(), 0);
    EXPECT_EQ(f.ui.positionSlider->maximum(), 10);
    EXPECT_EQ(f.ui.fileNameLabel->text(), "");
    EXPECT_EQ(f.ui.pausedMarker->text(), "");
    EXPECT_FALSE(f.ui.shuffleBox->isChecked());
    EXPECT_FALSE(f.ui.repeatBox->isChecked());
    EXPECT_EQ(f.ui.folderGrid->row(), 0);
    EXPECT_EQ(f.ui.folderGrid->rows(), 2);  // header and one empty row
    EXPECT_EQ(f.ui.folderCountLabel->text(), "0件");
    EXPECT_TRUE(f.ui.tickTimer->isActive());
    EXPECT_EQ(f.ui.tickTimer->interval(), 500);
    EXPECT_EQ(f.ui.folderGrid->textMatrix(0, 1), "タイトル");
    EXPECT_EQ(f.ui.folderGrid->textMatrix(0, 2), "フォルダ");
    EXPECT_EQ(f.ui.folderGrid->colWidth(0), 300);
    EXPECT_EQ(f.ui.folderGrid->colWidth(1), 2000);
    EXPECT_EQ(f.ui.folderGrid->colWidth(2), 5000);
}

TEST(MainWindowStartup, FocusStartsOnTheGridAndTabSkipsDisabledButtons) {
    WindowFixture f;
    MainWindow& w = *f.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), f.ui.folderGrid);
    QWidget* expected[] = {f.ui.addButton,  f.ui.deleteButton, f.ui.playButton,
                           f.ui.shuffleBox, f.ui.repeatBox,    f.ui.positionSlider};
    QWidget* at = f.ui.folderGrid;
    for (QWidget* next : expected) {
        at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus) || !at->isEnabled() || !at->isVisible() || at->focusProxy())
            at = at->nextInFocusChain();
        EXPECT_EQ(at, next) << qPrintable(at->objectName());
    }
}

TEST(MainWindowStartup, FailureIsReportedWithTheFileAndLeavesItUntouched) {
    QTemporaryDir dir;
    FakePlayer player;
    ScriptedRandom random;
    CapturedNotices notices;
    MainWindow::Services s;
    s.databasePath = dir.filePath("data.mdb");
    s.password = fixtures::kPassword;
    s.player = &player;
    s.random = &random;
    s.notices = &notices;
    {
        MainWindow w(s);
        QString error;
        EXPECT_FALSE(w.load(&error));
        EXPECT_TRUE(error.contains("data.mdb")) << qPrintable(error);
        EXPECT_TRUE(error.contains("見つかりません")) << qPrintable(error);
        EXPECT_FALSE(QFileInfo::exists(s.databasePath));  // never created by the program
    }
    fixtures::makeLibraryFile(dir);
    const QByteArray before = fixtures::readBytes(s.databasePath);
    s.password = "not-the-password";
    MainWindow w(s);
    QString error;
    EXPECT_FALSE(w.load(&error));
    EXPECT_TRUE(error.contains("パスワード")) << qPrintable(error);
    EXPECT_FALSE(error.contains("not-the-password"));
    EXPECT_EQ(fixtures::readBytes(s.databasePath), before);
}

TEST(FolderList, FoldersInTitleOrderWithTheirCount) {
    WindowFixture f;
    f.registerFolder("b", "/m/b/");
    f.registerFolder("a", "/m/a/");
    f.registerFolder("c", "/m/c/");
    FolderGrid& g = *f.ui.folderGrid;
    ASSERT_EQ(g.rows(), 4);
    EXPECT_EQ(g.textMatrix(1, 1), "a");
    EXPECT_EQ(g.textMatrix(2, 1), "b");
    EXPECT_EQ(g.textMatrix(3, 1), "c");
    EXPECT_EQ(g.textMatrix(3, 2), "/m/c/");
    EXPECT_EQ(f.ui.folderCountLabel->text(), "3件");
    EXPECT_EQ(g.row(), 0);
}

TEST(FolderList, MarkerCellTogglesOtherCellsAlwaysMark) {
    WindowFixture f;
    f.registerFolder("a", "/m/a/");
    f.registerFolder("b", "/m/b/");
    FolderGrid& g = *f.ui.folderGrid;
    const struct {
        int col;
        int colour;
    } steps[] = {{2, 255}, {2, 255}, {1, 255}, {0, 0xFFFFFF}, {0, 255}, {0, 0xFFFFFF}, {1, 255}};
    for (const auto& s : steps) {
        f.clickCell(2, s.col);
        EXPECT_EQ(g.cellBackColorAt(2, 0), s.colour) << "click on column " << s.col;
        EXPECT_EQ(g.row(), 2);
        EXPECT_TRUE(g.isCellSelected(2, 1));
        EXPECT_TRUE(g.isCellSelected(2, 2));
        EXPECT_FALSE(g.isCellSelected(2, 0));
    }
    EXPECT_NE(g.cellBackColorAt(1, 0), 255);  // the other row is untouched
}

TEST(FolderList, DeleteAsksAndOnYesRemovesEveryRowOfThePath) {
    WindowFixture f;
    f.registerFolder("one", "/m/x/");
    f.registerFolder("two", "/m/x/");
    f.registerFolder("zz", "/m/y/");
    f.clickCell(3, 1);  // mark "zz"
    f.clickCell(2, 1);  // "two", marked too
    QString text, title;
    answerNextBox(QMessageBox::No, &text, &title);
    f.click(f.ui.deleteButton);
    EXPECT_EQ(title, "メッセージ");
    EXPECT_EQ(text, "'two' を削除します。よろしいですか？");
    EXPECT_EQ(f.ui.folderGrid->rows(), 4);
    EXPECT_EQ(f.ui.folderGrid->cellBackColorAt(3, 0), 255);  // No keeps the marks

    answerNextBox(QMessageBox::Yes);
    f.click(f.ui.deleteButton);
    FolderGrid& g = *f.ui.folderGrid;
    ASSERT_EQ(g.rows(), 2);
    EXPECT_EQ(g.textMatrix(1, 1), "zz");
    EXPECT_NE(g.cellBackColorAt(1, 0), 255);  // the refill clears marks
    EXPECT_EQ(f.ui.folderCountLabel->text(), "1件");

    answerNextBox(QMessageBox::Yes);
    f.clickCell(1, 2);
    f.click(f.ui.deleteButton);
    EXPECT_EQ(f.ui.folderCountLabel->text(), "0件");  // not the stale count
    EXPECT_EQ(g.rows(), 2);
}

TEST(FolderList, DeleteQuestionBoxHasYesDefaultAndNoIcon) {
    WindowFixture f;
    f.registerFolder("t", "/m/t/");
    f.clickCell(1, 1);
    bool checked = false;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        EXPECT_TRUE(box->button(QMessageBox::No));
        EXPECT_EQ(box->buttons().size(), 2);
        checked = true;
        box->button(QMessageBox::No)->click();
    });
    f.click(f.ui.deleteButton);
    EXPECT_TRUE(checked);
}

TEST(FolderList, DeleteOnTheHeaderOrTheEmptyRowDoesNothing) {
    WindowFixture f;
    // Empty list: the empty row can be clicked, but holds no folder.
    f.clickCell(1, 1);
    f.click(f.ui.deleteButton);  // a box would block here
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    f.registerFolder("a", "/m/a/");
    ASSERT_EQ(f.ui.folderGrid->row(), 0);
    f.click(f.ui.deleteButton);
    EXPECT_EQ(f.ui.folderCountLabel->text(), "1件");
}

// The problems window once it is up (it is updated a few times a second).
ProblemsWindow* shownProblems() {
    ProblemsWindow* box = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "problems" && w->isVisible()) box = static_cast<ProblemsWindow*>(w);
        return box != nullptr;
    });
    return box;
}

TEST(Notices, ProblemWindowStaysUsableWhileTheMainWindowIsDisabled) {
    QWidget main;
    main.show();
    Notices notices(&main);
    main.setEnabled(false);  // as while the registration dialog is open
    notices.trackProblem("「/m/a.wav」\n開けません", true);
    notices.trackProblem("「/m/b.wav」\n開けません", false);
    ProblemsWindow* box = shownProblems();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isEnabled());
    // One window collects them, a row each.
    EXPECT_EQ(box->rows(), QStringList({"「/m/a.wav」  開けません", "「/m/b.wav」  開けません"}));
    // The latest problem stopped playback: the window does not say it goes on.
    EXPECT_FALSE(box->header().contains("次へ進みます")) << qPrintable(box->header());
    EXPECT_TRUE(box->header().contains("2 件")) << qPrintable(box->header());
    EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose));
}

// The report opens while the user goes on with the main window: beside it, whole on the
// screen, over none of its controls, and the main window keeps the focus.
TEST(Notices, ProblemWindowOpensBesideTheMainWindowAndTakesNoFocus) {
    WindowFixture f;
    MainWindow& w = *f.window;
    const QRect screen = w.screen()->availableGeometry();
    const QPoint corners[] = {screen.topLeft(), screen.topRight() - QPoint(w.frameGeometry().width() - 1, 0)};
    for (const QPoint& at : corners) {
        w.move(at);
        QCoreApplication::processEvents();
        Notices notices(&w);
        notices.trackProblem("「/m/a.wav」\n開けません", true);
        ProblemsWindow* box = shownProblems();
        ASSERT_TRUE(box);
        QCoreApplication::processEvents();
        const QRect frame = box->frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
        EXPECT_FALSE(frame.intersects(w.frameGeometry()));
        for (QWidget* c : {static_cast<QWidget*>(f.ui.playButton), static_cast<QWidget*>(f.ui.stopButton),
                           static_cast<QWidget*>(f.ui.folderGrid)})
            EXPECT_FALSE(frame.intersects(QRect(c->mapToGlobal(QPoint(0, 0)), c->size())))
                << qPrintable(c->objectName());
        // Whether it is focused is the window manager's call: the window asks not to be
        // (tests/app/x_window_test.cpp sees the request on a real X server).
        EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
        delete box;
    }
}

TEST(Notices, ThousandsOfProblemsCollectIntoOneBoundedWindow) {
    QWidget main;
    Notices notices(&main);
    for (int i = 0; i < 20000; ++i) notices.trackProblem(QStringLiteral("「/m/%1.wav」\n開けません").arg(i), true);
    ProblemsWindow* box = shownProblems();
    ASSERT_TRUE(box);
    const QStringList rows = box->rows();
    ASSERT_EQ(rows.size(), ProblemRows::kKeep);  // the oldest make way
    EXPECT_EQ(rows.last(), "「/m/19999.wav」  開けません");
    EXPECT_EQ(rows.first(), QStringLiteral("「/m/%1.wav」  開けません").arg(20000 - ProblemRows::kKeep));
    EXPECT_TRUE(box->header().contains("20000 件"));
    EXPECT_TRUE(box->header().contains("次へ進みます"));
}

TEST(Notices, ProblemRowsKeepTheNewestAcrossBatches) {
    ProblemRows rows;
    const struct {
        int batch;
        int count;   // rows after the batch
        int oldest;  // the first row's number
    } steps[] = {{3, 3, 0},
                 {ProblemRows::kKeep - 3, ProblemRows::kKeep, 0},
                 {5, ProblemRows::kKeep, 5},
                 {3 * ProblemRows::kKeep, ProblemRows::kKeep, 4 * ProblemRows::kKeep + 5 - ProblemRows::kKeep}};
    int next = 0;
    for (const auto& s : steps) {
        QStringList batch;
        for (int i = 0; i < s.batch; ++i) batch << QString::number(next++);
        rows.append(batch);
        ASSERT_EQ(rows.rowCount(), s.count);
        EXPECT_EQ(rows.data(rows.index(0), Qt::DisplayRole).toString(), QString::number(s.oldest));
        EXPECT_EQ(rows.data(rows.index(s.count - 1), Qt::DisplayRole).toString(), QString::number(next - 1));
    }
}

TEST(MainWindowShutdown, ClosingSendsCloseUnlessTheWindowIsDisabled) {
    WindowFixture f;
    f.window->setEnabled(false);
    EXPECT_FALSE(f.window->close());
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_FALSE(f.player.log.contains("Close"));
    f.window->setEnabled(true);
    f.player.log.clear();
    EXPECT_TRUE(f.window->close());
    EXPECT_EQ(f.player.log, QStringList({"stop"}));
}

}  // namespace
