// Start-up work that the window's pixels do not need runs once the window has been drawn.
#include "app/startup_drawn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "support/wait.h"

namespace {

TEST(AfterFirstPaint, RunsOnceAfterTheFirstPaintAndNotBefore) {
    QWidget window;
    window.resize(200, 100);
    int runs = 0;
    bool paintedBefore = false;
    afterFirstPaint(window, [&] {
        ++runs;
        paintedBefore = window.isVisible();
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "not before the window is shown and drawn";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    ASSERT_TRUE(waitUntil([&] { return runs > 0; }));
    EXPECT_TRUE(paintedBefore);
    window.update();
    window.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1) << "later paints run nothing";
}

}  // namespace
