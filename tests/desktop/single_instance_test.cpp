// The program started again on a data.mdb it already has open, as a user does from the menu
// while its window is hidden behind others: the running window comes to the front and the new
// start ends. Each program here is a portable copy (the program with a data.mdb beside it) in
// a temporary folder, on a private bus and a temporary runtime folder.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "desktop/private_bus.h"
#include "desktop/user_env.h"
#include "support/wait.h"
#include "support/window_fixture.h"

namespace {

class SecondStart : public ::testing::Test {
protected:
    TemporaryUserEnv user;
    PrivateBus bus;
    QTemporaryDir programs;
    std::vector<std::unique_ptr<QProcess>> started;

    void SetUp() override {
        ASSERT_TRUE(programs.isValid());
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    }
    void TearDown() override {
        for (auto& p : started) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();  // as the close box
            if (!p->waitForFinished(30000)) p->kill();
            p->waitForFinished(30000);
        }
    }
    QString runtime() const { return qEnvironmentVariable("XDG_RUNTIME_DIR"); }

    // A folder holding the program and its own data.mdb; returns the data.mdb.
    QString portableCopy(const QString& name) {
        const QString dir = programs.filePath(name);
        EXPECT_TRUE(QDir().mkpath(dir));
        EXPECT_TRUE(QFile::copy(MELOVA_BUILD_DIR "/melova", dir + "/melova"));
        EXPECT_TRUE(QFile::copy(MELOVA_BUILD_DIR "/share/melova/template.mdb", dir + "/data.mdb"));
        QFile::setPermissions(dir + "/data.mdb", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return dir + "/data.mdb";
    }
    QProcess* start(const QString& dataFile) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        env.insert("MELOVA_AUDIO_OUTPUT", "sdl");  // SDL's dummy driver: no sound server reached
        p->setProcessEnvironment(env);
        p->start(QFileInfo(dataFile).path() + "/melova", {});
        EXPECT_TRUE(p->waitForStarted(30000)) << qPrintable(p->errorString());
        started.push_back(std::move(p));
        return started.back().get();
    }
    // The process that holds the file: the one that answers later starts on it.
    qint64 holder(const QString& dataFile) const {
        QLockFile lock(runtime() + "/" + SingleInstance::keyFor(dataFile) + ".lock");
        qint64 pid = 0;
        QString host, app;
        return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
    }
    // A later start: it must end by itself, having handed over.
    void expectHandsOver(QProcess* p) {
        ASSERT_TRUE(waitUntil([&] { return p->state() == QProcess::NotRunning; }, 60000)) << "it opened a window";
        const QString said = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("already running")) << said.toStdString();
    }
    // A start that opens its window and keeps it.
    void expectHolds(QProcess* p, const QString& dataFile) {
        // Named twice, a while apart: a start also takes the lock for a moment to see whether a
        // stale one is left, and gives it back before it takes it for good.
        EXPECT_TRUE(waitUntil(
            [&] {
                if (p->state() != QProcess::Running) return true;
                if (holder(dataFile) != p->processId()) return false;
                QThread::msleep(100);
                return holder(dataFile) == p->processId();
            },
            60000));
        EXPECT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
        EXPECT_EQ(holder(dataFile), p->processId()) << "on " << QFileInfo(dataFile).dir().dirName().toStdString();
    }
};

TEST_F(SecondStart, AsksTheRunningOneToRaiseItsWindowAndEnds) {
    const QString data = portableCopy("a");
    SingleInstance running(data, runtime());
    ASSERT_TRUE(running.serving());
    int raised = 0;
    QObject::connect(&running, &SingleInstance::raiseRequested, [&] { ++raised; });
    expectHandsOver(start(data));
    EXPECT_EQ(raised, 1);
}

// The lock a start takes beside the application's own start (before it has one) is the one
// it then serves on; one taken for another file is given back, and that file's own taken.
TEST_F(SecondStart, ServesOnTheLockTakenBeforehandForTheSameFileOnly) {
    const QString a = portableCopy("a"), b = portableCopy("b");
    std::unique_ptr<QLockFile> taken = SingleInstance::takeLock(a, runtime());
    ASSERT_TRUE(taken);
    EXPECT_FALSE(SingleInstance::takeLock(a, runtime())) << "held twice";
    {
        SingleInstance running(a, std::move(taken), runtime());
        EXPECT_TRUE(running.serving());
        EXPECT_EQ(holder(a), QCoreApplication::applicationPid());
        expectHandsOver(start(a));
    }
    EXPECT_TRUE(SingleInstance::takeLock(a, runtime())) << "kept after its instance ended";

    {
        SingleInstance onB(b, SingleInstance::takeLock(a, runtime()), runtime());
        EXPECT_TRUE(onB.serving());
        EXPECT_EQ(holder(b), QCoreApplication::applicationPid());
        EXPECT_TRUE(SingleInstance::takeLock(a, runtime())) << "another file's lock kept";
    }
}

// What the running program does when asked: its main window, minimised, comes back.
TEST_F(SecondStart, TheRequestBringsBackTheMainWindow) {
    WindowFixture f;
    SingleInstance running(portableCopy("a"), runtime());
    f.window->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return f.window->isMinimized(); }));
    emit running.raiseRequested();
    EXPECT_TRUE(waitUntil([&] { return !f.window->isMinimized() && f.window->isVisible(); }));
}

// Later starts hand over to whichever start holds the file: not to one on another file, and
// not to one that was killed (its lock and socket are left behind).
TEST_F(SecondStart, HandsOverOnlyToARunningStartOnTheSameFile) {
    const QString a = portableCopy("a"), b = portableCopy("b");
    QProcess* first = start(a);
    expectHolds(first, a);
    expectHandsOver(start(a));
    EXPECT_EQ(first->state(), QProcess::Running);

    expectHolds(start(b), b);  // another file: a window of its own

    first->kill();
    ASSERT_TRUE(first->waitForFinished(30000));
    ASSERT_TRUE(QFile::exists(runtime() + "/" + SingleInstance::keyFor(a) + ".lock"));
    QProcess* again = start(a);
    expectHolds(again, a);
    expectHandsOver(start(a));
    EXPECT_EQ(again->state(), QProcess::Running);
}

}  // namespace
