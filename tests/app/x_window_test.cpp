// The program on a real X server (a private Xvfb), for what the offscreen platform cannot
// show: where its windows are put and what they ask of a window manager.
#include <gtest/gtest.h>

#include <QScopeGuard>

#include "app/x_display.h"
#include "support/fixtures.h"
#include "support/program_child.h"

#ifndef _WIN32
#include <signal.h>

namespace {

const QString kMainTitle = QStringLiteral("Ｍｅｌｏｖａ Ver1.10");
const QString kReportTitle = QStringLiteral("Ｍｅｌｏｖａ");

bool haveTools(QString* why) {
    for (const char* tool : {"xwininfo", "xprop"})
        if (!XDisplay::have(tool)) {
            *why = QStringLiteral("%1 is not installed (apt-get install x11-utils)").arg(tool);
            return false;
        }
    return true;
}

XDisplay::Window windowTitled(const XDisplay& x, const QString& title) {
    for (const XDisplay::Window& w : x.windows())
        if (w.title == title) return w;
    return {};
}

TEST(XWindow, TheReportOfUnplayableFilesOpensBesideTheMainWindowAndAsksForNoFocus) {
    const QRect screen(0, 0, 1024, 700);
    XDisplay x(screen.size());
    if (!x.ok()) GTEST_SKIP() << x.why().toStdString();
    QString why;
    if (!haveTools(&why)) GTEST_SKIP() << why.toStdString();
    ProgramChild child;
    fixtures::writeBytes(child.folder + "0-broken.wav", "not a wave file");
    ASSERT_TRUE(child.start("play", "dummy", x.env()));
    auto end = qScopeGuard([&] { child.endsOn(SIGTERM, 0, &why); });
    ASSERT_TRUE(child.waitFor("heard")) << child.said().constData();
    XDisplay::Window report;
    ASSERT_TRUE(waitUntil([&] { return !(report = windowTitled(x, kReportTitle)).id.isEmpty(); }));
    const XDisplay::Window main = windowTitled(x, kMainTitle);
    ASSERT_FALSE(main.id.isEmpty());
    // With no window manager the windows stand where the program put them: the main window
    // at the screen's left edge, where a report centred over it went partly off the screen.
    EXPECT_TRUE(screen.contains(report.geometry)) << report.geometry.x() << "," << report.geometry.y() << " "
                                                  << report.geometry.width() << "x" << report.geometry.height();
    EXPECT_FALSE(report.geometry.intersects(main.geometry));
    // Shown without taking the focus: a user time of 0 tells the window manager so.
    EXPECT_TRUE(x.run("xprop", {"-id", report.id, "_NET_WM_USER_TIME"}).contains("= 0"))
        << qPrintable(x.run("xprop", {"-id", report.id, "_NET_WM_USER_TIME"}));
}

// The main window destroyed by another client (xdotool windowclose, a window manager that
// crashed): the program ends as its close box would make it, the sound stopped and the folder
// list intact, rather than running on with no window.
TEST(XWindow, TheMainWindowDestroyedFromOutsideEndsTheProgram) {
    XDisplay x;
    if (!x.ok()) GTEST_SKIP() << x.why().toStdString();
    QString why;
    if (!haveTools(&why)) GTEST_SKIP() << why.toStdString();
    if (!XDisplay::have("xdotool")) GTEST_SKIP() << "xdotool is not installed (apt-get install xdotool)";
    // Idle, playing, and with the registration dialog open (the main window disabled).
    for (const char* action : {"", "play", "register"}) {
        SCOPED_TRACE(action);
        ProgramChild child;
        ASSERT_TRUE(child.start(action, "dummy", x.env()));
        ASSERT_TRUE(child.waitFor(QByteArray(action) == "play" ? "heard" : "pressed")) << child.said().constData();
        XDisplay::Window main;
        ASSERT_TRUE(waitUntil([&] { return !(main = windowTitled(x, kMainTitle)).id.isEmpty(); }));
        int code = -1;
        x.run("xdotool", {"windowclose", main.id}, &code);
        ASSERT_EQ(code, 0);
        const bool ended = waitUntil([&] { return child.process.state() == QProcess::NotRunning; }, 30000);
        if (!ended) child.endsOn(SIGKILL, 0, &why);
        ASSERT_TRUE(ended) << "still running with its window gone";
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
        const QByteArray err = child.process.readAllStandardError();
        EXPECT_EQ(child.process.exitCode(), 0) << err.constData();
        EXPECT_TRUE(child.folderListIntact(&why)) << why.toStdString();
    }
}

}  // namespace
#endif
