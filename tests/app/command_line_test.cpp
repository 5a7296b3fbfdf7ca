#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QMap>
#include <QSet>
#include <vector>

namespace {

using commandline::Request;

// argv from a list, argv[0] the program.
struct Args {
    explicit Args(const QByteArrayList& list) : bytes(QByteArrayList{"melova"} + list) {
        for (QByteArray& b : bytes) pointers.push_back(b.data());
    }
    int argc() const { return int(pointers.size()); }
    char** argv() { return pointers.data(); }
    QByteArrayList bytes;
    std::vector<char*> pointers;
};

TEST(CommandLine, HelpAndVersionAreTheOnlyArgumentsTaken) {
    const struct {
        QByteArrayList args;
        Request expected;
    } cases[] = {
        {{}, Request::Run},
        {{"--help"}, Request::Help},
        {{"--version"}, Request::Version},
        {{"some.wav", "--version", "--help"}, Request::Version},  // the first of the two
        {{"-platform", "offscreen", "--help"}, Request::Help},
        {{"-h"}, Request::Help},
        {{"-v"}, Request::Version},
        {{"-platform", "offscreen", "-v", "-h"}, Request::Version},
        {{"--helpme", "help", "-version", "-hv", "-V"}, Request::Run},  // anything else is ignored
    };
    for (const auto& c : cases) {
        Args a(c.args);
        EXPECT_EQ(commandline::request(a.argc(), a.argv()), c.expected) << c.args.join(' ').constData();
    }
    EXPECT_TRUE(commandline::helpText().contains("Usage: melova"));
    EXPECT_TRUE(commandline::helpText().contains("使い方"));
    EXPECT_EQ(commandline::versionText(), "melova 1.10\n");
    // One line, Japanese and English.
    const QByteArray none = commandline::noDisplayText();
    EXPECT_EQ(none.count('\n'), 1);
    EXPECT_TRUE(none.endsWith('\n'));
    EXPECT_TRUE(none.contains("No display"));
    EXPECT_TRUE(QString::fromUtf8(none).contains(QStringLiteral("画面")));
}

TEST(CommandLine, ADisplayIsFoundWhereQtWillFindOne) {
    const struct {
        const char* name;
        QMap<QByteArray, QByteArray> env;
        QByteArrayList args;
        QSet<QByteArray> answering;  // the sockets that answer
        bool found;
    } cases[] = {
        {"nothing set (a login over SSH)", {}, {}, {}, false},
        {"X11 display whose socket answers", {{"DISPLAY", ":0"}}, {}, {"@/tmp/.X11-unix/X0"}, true},
        {"X11 through the socket file only", {{"DISPLAY", ":1.0"}}, {}, {"/tmp/.X11-unix/X1"}, true},
        {"X11 display that is gone", {{"DISPLAY", ":7"}}, {}, {"@/tmp/.X11-unix/X0"}, false},
        {"X11 forwarded over SSH: Qt's to judge", {{"DISPLAY", "localhost:10.0"}}, {}, {}, true},
        {"-display beats DISPLAY", {{"DISPLAY", ":7"}}, {"-display", ":0"}, {"@/tmp/.X11-unix/X0"}, true},
        {"offscreen needs no display", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, {}, true},
        {"-platform beats QT_QPA_PLATFORM", {{"QT_QPA_PLATFORM", "xcb"}}, {"-platform", "offscreen"}, {}, true},
        {"Wayland asked for, its socket answers",
         {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         {},
         {"/run/user/1000/wayland-1"},
         true},
        {"Wayland asked for, no compositor",
         {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         {},
         {},
         false},
        {"Wayland then X11: X11 answers",
         {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         {},
         {"@/tmp/.X11-unix/X0"},
         true},
        {"a Wayland session picks Wayland",
         {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         {},
         {"/run/user/1000/wayland-0"},
         true},
        {"GNOME's Wayland session keeps to X11 (Xwayland)",
         {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"DISPLAY", ":0"}},
         {},
         {"@/tmp/.X11-unix/X0"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args a(c.args);
        const commandline::Environment e{[&](const char* n) { return c.env.value(QByteArray(n)); },
                                         [&](const QByteArray& socket) { return c.answering.contains(socket); }};
        EXPECT_EQ(commandline::displayFound(a.argc(), a.argv(), e), c.found);
    }
}

}  // namespace
