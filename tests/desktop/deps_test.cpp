// scripts/deps.sh as a user without root meets it: through sudo, which starts apt-get with a
// clean environment, and with apt and dpkg saying a line or more for every package. The system's
// tools are stood in for by scripts in a temporary folder put first on PATH: nothing is installed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/fixtures.h"

namespace {

class Deps : public ::testing::Test {
protected:
    QTemporaryDir bin;
    QString seen() const { return QString::fromUtf8(fixtures::readBytes(bin.filePath("apt.log"))); }

    void tool(const QString& name, const QByteArray& body) {
        const QString path = bin.filePath(name);
        fixtures::writeBytes(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void SetUp() override {
        tool("id", "echo 1000\n");  // not root
        // What is installed, runs and is enabled: the lines of files beside the tools (none: nothing).
        tool("dpkg-query",
             "grep -qx \"$3\" \"$(dirname \"$0\")/installed\" 2>/dev/null || exit 1\n"
             "echo 'install ok installed'\n");
        tool("pgrep", "grep -qx \"$4\" \"$(dirname \"$0\")/running\" 2>/dev/null\n");
        tool("systemctl",
             "grep -qx \"$3\" \"$(dirname \"$0\")/enabled\" 2>/dev/null || { echo disabled; exit 1; }\n"
             "echo enabled\n");
        tool("sudo", "exec env -i PATH=\"$PATH\" \"$@\"\n");  // a clean environment, as sudo's
        tool("apt-get",                                       // what it was given, and much to say
             "echo \"$* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-unset}\" >> \"$(dirname \"$0\")/apt.log\"\n"
             "i=0; while [ $i -lt 400 ]; do echo \"Unpacking package$i ...\"; i=$((i+1)); done\n"
             "[ -e \"$(dirname \"$0\")/fail\" ] && [ \"$1\" = install ] && { echo 'E: broken'; exit 100; }\n"
             "exit 0\n");
    }
    // The packages the last install was asked for.
    QStringList asked() const {
        const QStringList calls = seen().split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^install "));
        return calls.isEmpty() ? QStringList{} : calls.last().split(' ');
    }
    int run(QString* out, const QStringList& args = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin.path() + ":" + env.value("PATH"));
        env.insert("TMPDIR", bin.path());
        env.remove("DEBIAN_FRONTEND");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", QStringList{QStringLiteral(MELOVA_SOURCE_DIR "/scripts/deps.sh")} + args);
        p.waitForFinished(60000);
        *out = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_F(Deps, AptAndDpkgGetNoQuestionsAndTheTerminalLessThanAPage) {
    QString out;
    ASSERT_EQ(run(&out), 0) << qPrintable(out);
    const QStringList calls = seen().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(calls.size(), 2) << qPrintable(seen());
    EXPECT_TRUE(calls[0].startsWith("update")) << qPrintable(calls[0]);
    EXPECT_TRUE(calls[1].startsWith("install -y")) << qPrintable(calls[1]);
    for (const QString& c : calls) EXPECT_TRUE(c.endsWith("DEBIAN_FRONTEND=noninteractive")) << qPrintable(c);
    EXPECT_LT(out.count('\n'), 24) << qPrintable(out);  // less than a terminal's page
    EXPECT_FALSE(out.contains("Unpacking")) << qPrintable(out);
}

TEST_F(Deps, AFailedInstallShowsTheEndOfWhatAptSaid) {
    fixtures::writeBytes(bin.filePath("fail"), "");
    QString out;
    EXPECT_NE(run(&out), 0) << qPrintable(out);
    EXPECT_TRUE(out.contains("E: broken")) << qPrintable(out);
    EXPECT_LT(out.count('\n'), 24) << qPrintable(out);
}

// Building and running the program take none of the tests' tools, and no sound server.
TEST_F(Deps, TheProgramAloneTakesNoTestTool) {
    QString out;
    ASSERT_EQ(run(&out), 0) << qPrintable(out);
    EXPECT_TRUE(asked().contains("qt6-base-dev")) << qPrintable(seen());
    for (const char* tool : {"googletest", "libgtest-dev", "xvfb", "lintian", "playerctl", "pulseaudio",
                             "pipewire-pulse", "wireplumber", "pulseaudio-utils"})
        EXPECT_FALSE(asked().contains(tool)) << tool << ": " << qPrintable(seen());
    ASSERT_EQ(run(&out, {"--tests"}), 0) << qPrintable(out);
    for (const char* tool : {"qt6-base-dev", "googletest", "xvfb", "lintian", "pulseaudio-utils"})
        EXPECT_TRUE(asked().contains(tool)) << tool << ": " << qPrintable(seen());
}

// The tests' sound servers: the one that is not the user's own is left out where the other is
// (it runs for them, or is installed with its user service enabled), and the line says so.
struct ServerCase {
    const char* name;
    QByteArray installed, running, enabled;  // lines of the stand-ins' files
    bool pulseaudio, pipewire;               // asked for
    const char* leftOut;                     // the one said to be left out, if any
};
void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

class DepsServers : public Deps, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(DepsServers, NeverASecondServerBesideTheUsers) {
    const ServerCase& c = GetParam();
    fixtures::writeBytes(bin.filePath("installed"), c.installed);
    fixtures::writeBytes(bin.filePath("running"), c.running);
    fixtures::writeBytes(bin.filePath("enabled"), c.enabled);
    QString out;
    ASSERT_EQ(run(&out, {"--tests"}), 0) << qPrintable(out);
    EXPECT_EQ(asked().contains("pulseaudio"), c.pulseaudio) << qPrintable(seen());
    for (const char* p : {"pipewire-pulse", "wireplumber"})
        EXPECT_EQ(asked().contains(p), c.pipewire) << p << ": " << qPrintable(seen());
    if (*c.leftOut)
        EXPECT_TRUE(out.contains(QLatin1String("Leaving out ") + QLatin1String(c.leftOut))) << qPrintable(out);
    else
        EXPECT_FALSE(out.contains("Leaving out")) << qPrintable(out);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, DepsServers,
    ::testing::Values(
        ServerCase{"no_server_of_the_users", "", "", "", true, true, ""},
        ServerCase{"pipewire_runs", "", "pipewire-pulse\n", "", false, true, "pulseaudio"},
        ServerCase{"pulseaudio_runs", "", "pulseaudio\n", "", true, false, "pipewire-pulse"},
        ServerCase{"pulseaudio_enabled", "pulseaudio\n", "", "pulseaudio.socket\n", false, false, "pipewire-pulse"},
        ServerCase{"pipewire_installed_but_disabled", "pipewire-pulse\nwireplumber\n", "", "", true, false, ""},
        ServerCase{"enabled_but_not_installed", "", "", "pulseaudio.socket\n", true, true, ""},
        ServerCase{"both_the_users", "pulseaudio\npipewire-pulse\nwireplumber\n", "pulseaudio\npipewire-pulse\n", "",
                   false, false, ""}),
    [](const ::testing::TestParamInfo<ServerCase>& p) { return std::string(p.param.name); });

}  // namespace
