// data.mdb is opened on a thread of its own before the application object exists. Qt takes the
// first thread that makes a Qt object for its main one: should the opening make one first, the
// application warns "QApplication was not created in the main() thread" and its window ignores
// every click. Nothing of Qt may be made off the main thread before the application object,
// whichever way the opening goes, and every start under load gives a window that answers.
#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "library/db_fixtures.h"
#include "library/librarydb.h"
#include "support/fixtures.h"
#include "support/private_environment.h"
#include "support/wait.h"

namespace {

const char kWarning[] = "not created in the main() thread";

QProcessEnvironment quietEnvironment(const QTemporaryDir& home) {
    QProcessEnvironment env = privateEnvironment(home);
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    env.remove("MELOVA_DB_PASSWORD");
    return env;
}

// Runs the child that opens the library aside first and then makes the application object.
QString runAsideFirst(const QString& db, const char* how, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + "/startup_thread_child", {db, QString::fromLatin1(how)});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("did not end");
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

TEST(StartupThread, TheOpeningMakesNothingOfQtBeforeTheApplicationObjectWhateverItMeets) {
    QTemporaryDir home, dir, live;
    const QProcessEnvironment env = quietEnvironment(home);
    const QString password = library::passwordSetting();

    // The check itself: a Qt object made aside first is caught.
    EXPECT_TRUE(runAsideFirst(dir.filePath("none.mdb"), "qobject", env).contains("warned"));

    struct Case {
        const char* what;
        std::function<QString()> make;  // the library file to open
        const char* password = nullptr;  // MELOVA_DB_PASSWORD, when set
    };
    const Case cases[] = {
        {"a sound file",
         [&] {
             const QString p = dir.filePath("sound.mdb");
             library::createDatabase(p, password);
             return p;
         }},
        {"no file", [&] { return dir.filePath("missing.mdb"); }},
        {"a wrong password",
         [&] {
             const QString p = dir.filePath("other-password.mdb");
             library::createDatabase(p, password);
             return p;
         },
         "not-the-password"},
        {"the journal of a file that was replaced (set aside)",
         [&] {
             const QString livePath = live.filePath("live.mdb");
             library::createDatabase(livePath, password);
             const QString p = dir.filePath("restored.mdb");
             libfix::snapshotMidTransaction(livePath, password, p);
             fixtures::writeBytes(library::journalOwnerPath(p), "1:2");
             return p;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment e = env;
        if (c.password) e.insert("MELOVA_DB_PASSWORD", QString::fromLatin1(c.password));
        const QString said = runAsideFirst(c.make(), "open", e);
        EXPECT_TRUE(said.contains("clean")) << qPrintable(said);
        EXPECT_FALSE(said.contains(kWarning)) << qPrintable(said);
    }
}

// True when the process holds `file` open (one of its descriptors names it).
bool holdsOpen(qint64 pid, const QString& file) {
    const QString target = QFileInfo(file).canonicalFilePath();
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::Files | QDir::System);
    while (fds.hasNext())
        if (QFileInfo(fds.next()).symLinkTarget() == target) return true;
    return false;
}

// Loops that keep one processor busy for as long as they live.
class BusyLoops {
public:
    BusyLoops(int count, int cpu) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            pthread_setaffinity_np(threads_.back().native_handle(), sizeof set, &set);
        }
    }
    ~BusyLoops() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The program itself (its own main()), with a portable data.mdb beside it, started again and
// again on one processor that four busy loops share: each start must come up without the
// warning and end on SIGTERM as its close box would, which takes a window thread that answers.
TEST(StartupUnderLoad, EveryStartAnswersAndNoneWarnsOfAnotherMainThread) {
    QTemporaryDir home, program;
    const QString binary = program.filePath("melova");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/../melova", binary));
    const QString db = program.filePath("data.mdb");
    library::createDatabase(db, library::passwordSetting());
    const QProcessEnvironment env = quietEnvironment(home);
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &mine)) ++cpu;
    const BusyLoops load(4, cpu);
    for (int start = 0; start < 12; ++start) {
        SCOPED_TRACE(start);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([cpu] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        });
        p.start(binary, {});
        ASSERT_TRUE(p.waitForStarted(60000));
        const bool opened =
            waitUntil([&] { return holdsOpen(p.processId(), db) || p.state() == QProcess::NotRunning; }, 120000);
        EXPECT_TRUE(opened && p.state() == QProcess::Running) << "never had the library open";
        ::kill(pid_t(p.processId()), SIGTERM);
        const bool ended = p.waitForFinished(120000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        const QString said = QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
        EXPECT_TRUE(ended) << "SIGTERM did not end it: " << qPrintable(said);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << qPrintable(said);
        EXPECT_EQ(p.exitCode(), 0) << qPrintable(said);
        EXPECT_FALSE(said.contains(kWarning)) << qPrintable(said);
        if (HasFailure()) break;
    }
}

}  // namespace
#endif
