// SIGTERM, SIGINT and SIGHUP end the program as its close box does, before and after the
// first Play: the player stopped, the library closed, exit code 0, the folder list intact.
// The program runs in a child process with a home and data folders of its own.
#include <gtest/gtest.h>

#include "support/program_child.h"

#ifndef _WIN32
#include <signal.h>

namespace {

struct Case {
    const char* what;
    int signal;
    const char* action;   // what the program is told to do once shown ("" nothing)
    const char* waitFor;  // what it says before the signal is sent
    int code = 0;         // how it ends
    bool libraryMissing = false;
    const char* driver = "dummy";  // SDL's audio driver
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class QuitSignal : public ::testing::TestWithParam<Case> {};

TEST_P(QuitSignal, EndsAsTheCloseBoxWouldAndTheFolderListIntact) {
    const Case& c = GetParam();
    ProgramChild child;
    if (c.libraryMissing) child.dbArg = child.home.filePath("gone.mdb");
    ASSERT_TRUE(child.start(c.action, c.driver));
    ASSERT_TRUE(child.waitFor(c.waitFor)) << child.said().constData();
    QString why;
    EXPECT_TRUE(child.endsOn(c.signal, c.code, &why)) << why.toStdString();
    EXPECT_TRUE(child.folderListIntact(&why)) << why.toStdString();
}

// clang-format off
const Case kCases[] = {
    {"term_before_play",       SIGTERM, "",         "pressed"},
    {"int_before_play",        SIGINT,  "",         "pressed"},
    {"hup_before_play",        SIGHUP,  "",         "pressed"},
    {"term_right_after_play",  SIGTERM, "play",     "pressed"},
    {"term_while_playing",     SIGTERM, "play",     "heard"},
    {"int_while_playing",      SIGINT,  "play",     "heard"},
    {"hup_while_playing",      SIGHUP,  "play",     "heard"},
    {"term_with_the_registration_dialog_open", SIGTERM, "register", "pressed"},
    // Before the window: the box that says the library cannot be used ends as if closed.
    {"term_while_the_library_error_box_is_up", SIGTERM, "", "modal", 1, true},
    // The window's own error box (no audio output) ends with the window.
    {"term_while_the_no_sound_box_is_up", SIGTERM, "play", "modal", 0, false, "no-such-driver"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.what); });

}  // namespace
#endif
