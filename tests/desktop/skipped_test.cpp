// scripts/skipped, which ./scripts/test runs after CTest: CTest names a skipped test but not
// why, so the reasons are read from the run's log, as CTest writes it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "support/fixtures.h"

namespace {

QByteArray block(const char* name, const QByteArray& output) {
    return QByteArray("3/9 Testing: ") + name + "\n3/9 Test: " + name + "\nCommand: \"tests/x_tests\"\nOutput:\n" +
           "----------------------------------------------------------\n" + output +
           "<end of output>\nTest time =   0.01 sec\n----------------------------------------------------------\n\n";
}

QString listed(const QByteArray& log) {
    QTemporaryDir dir;
    fixtures::writeBytes(dir.filePath("LastTest.log"), log);
    QProcess p;
    p.start("bash", {QStringLiteral(MELOVA_SOURCE_DIR "/scripts/skipped"), dir.filePath("LastTest.log")});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(SkippedTests, EachIsListedWithItsReason) {
    const QByteArray log =
        block("audio.Outputs/ServerPlayer.Pause/native_on_pipewire",
              "[ RUN      ] Outputs/ServerPlayer.Pause/native_on_pipewire\n"
              "/src/tests/audio/server_player_test.cpp:78: Skipped\n"
              "no private sound server here: WirePlumber did not start\n"
              "[  SKIPPED ] Outputs/ServerPlayer.Pause/native_on_pipewire (3 ms)\n") +
        block("app.Passing", "[ RUN      ] Passing\n[       OK ] Passing (1 ms)\n") +
        block("app.Silent", "[ RUN      ] Silent\n/src/x.cpp:9: Skipped\n\n[  SKIPPED ] Silent (0 ms)\n") +
        block("app.Bare", "[ RUN      ] Bare\n/src/x.cpp:9: Skipped\n[  SKIPPED ] Bare (0 ms)\n");
    EXPECT_EQ(listed(log),
              "Skipped, and why:\n"
              "  audio.Outputs/ServerPlayer.Pause/native_on_pipewire: no private sound server here: WirePlumber did "
              "not start\n"
              "  app.Silent: (no reason given)\n"
              "  app.Bare: (no reason given)\n");
    EXPECT_EQ(listed(block("app.Passing", "[ RUN      ] Passing\n[       OK ] Passing (1 ms)\n")), "");
}

}  // namespace
