// A share whose server went away (sshfs, NFS, CIFS): every name below it answers with an error
// other than "no such file". The folder list there is not called missing, never made anew in
// its place, and a track there is not called missing either.
#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>

#include "app/datafile.h"
#include "audio/wav_decoder.h"
#include "library/librarydb.h"
#include "support/fixtures.h"
#include "support/wait.h"

namespace {

// A FUSE mount whose file system has been killed, as a dead share is; unmounted at the end.
struct DeadShare {
    QTemporaryDir dir;
    QString at = dir.filePath("share");
    bool mounted = false;

    DeadShare() {
        QDir().mkdir(at);
        const QString script = QFileInfo(QStringLiteral(__FILE__)).dir().filePath("deadsharefs.py");
        QProcess fs;
        fs.start(QStringLiteral("/usr/bin/python3"), {script, at});
        if (!fs.waitForStarted(20000)) return;
        struct stat outer {
        }, inner{};
        ::stat(QFile::encodeName(dir.path()).constData(), &outer);
        mounted = waitUntil([&] {
                      return (::stat(QFile::encodeName(at).constData(), &inner) == 0 && inner.st_dev != outer.st_dev) ||
                             fs.state() == QProcess::NotRunning;
                  }) &&
                  fs.state() == QProcess::Running;
        ::kill(pid_t(fs.processId()), SIGKILL);  // gone without an unmount
        fs.waitForFinished(20000);
    }
    ~DeadShare() {
        if (QProcess::execute(QStringLiteral("fusermount3"), {"-u", "-z", at}) != 0)
            QProcess::execute(QStringLiteral("umount"), {"-l", at});
    }
    int errorAt(const QString& name) const {
        struct stat st {};
        return ::stat(QFile::encodeName(at + "/" + name).constData(), &st) == 0 ? 0 : errno;
    }
};

TEST(DeadShare, IsSaidToGiveNoAnswerNotToBeEmpty) {
    DeadShare share;
    if (!share.mounted) GTEST_SKIP() << "no FUSE here (fuse3 and python3-fusepy)";
    ASSERT_NE(share.errorAt("data.mdb"), 0);
    ASSERT_NE(share.errorAt("data.mdb"), ENOENT);

    const QString db = share.at + "/data.mdb";
    try {
        library::LibraryDb::open(db, fixtures::kPassword);
        ADD_FAILURE() << "opened";
    } catch (const library::LibraryError& e) {
        EXPECT_TRUE(e.message().contains("応答がありません")) << qPrintable(e.message());
        EXPECT_FALSE(e.message().contains("見つかりません")) << qPrintable(e.message());
    }

    // The user's data folder on it: the file there is the user's, not one to make from the template.
    QTemporaryDir app;
    ASSERT_TRUE(QDir().mkpath(app.filePath("share/melova")));
    fixtures::writeBytes(app.filePath("share/melova/template.mdb"), "template");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(share.at));
    QString error;
    const QString chosen = datafile::libraryPath(app.path(), &error);
    if (wasSet)
        qputenv("XDG_DATA_HOME", dataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(chosen, share.at + "/melova/data.mdb") << qPrintable(error);

    audio::WavDecoder decoder;
    ASSERT_FALSE(decoder.open(share.at + "/a.wav"));
    EXPECT_TRUE(decoder.errorText().contains("応答がありません")) << qPrintable(decoder.errorText());
}

}  // namespace
#endif
