// scripts/deps.sh as a user without root meets it: through sudo, which starts apt-get with a
// clean environment, and with apt and dpkg saying a line or more for every package. The system's
// tools are stood in for by scripts in a temporary folder put first on PATH: nothing is installed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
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
        tool("id", "echo 1000\n");                            // not root
        tool("dpkg-query", "exit 1\n");                       // nothing installed
        tool("sudo", "exec env -i PATH=\"$PATH\" \"$@\"\n");  // a clean environment, as sudo's
        tool("apt-get",                                       // what it was given, and much to say
             "echo \"$* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-unset}\" >> \"$(dirname \"$0\")/apt.log\"\n"
             "i=0; while [ $i -lt 400 ]; do echo \"Unpacking package$i ...\"; i=$((i+1)); done\n"
             "[ -e \"$(dirname \"$0\")/fail\" ] && [ \"$1\" = install ] && { echo 'E: broken'; exit 100; }\n"
             "exit 0\n");
    }
    int run(QString* out) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin.path() + ":" + env.value("PATH"));
        env.insert("TMPDIR", bin.path());
        env.remove("DEBIAN_FRONTEND");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", {QStringLiteral(MELOVA_SOURCE_DIR "/scripts/deps.sh")});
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

}  // namespace
