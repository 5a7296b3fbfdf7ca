// The password of data.mdb is held only while the file is keyed, and the running program makes
// no core dump that could hold it or the file's key.
#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "library/librarydb.h"
#include "library/password.h"
#include "support/private_environment.h"
#include "support/program_child.h"
#include "support/wait.h"

namespace {

constexpr qulonglong kLargestRegion = 1ull << 30;

// Whether the bytes are anywhere in the memory the process can write (its heap, its stacks,
// the mappings its libraries allocate).
bool inWritableMemory(qint64 pid, const QByteArray& bytes) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QFile mem(QStringLiteral("/proc/%1/mem").arg(pid));
    if (!maps.open(QIODevice::ReadOnly) || !mem.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the memory of " << pid;
        return false;
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith("rw")) continue;
        const QList<QByteArray> range = fields[0].split('-');
        const qulonglong from = range.value(0).toULongLong(nullptr, 16), to = range.value(1).toULongLong(nullptr, 16);
        // Reserved spaces that are mostly never touched (a sanitizer's shadow and its heap of
        // terabytes) are passed over: the program's own heap and stacks are far smaller.
        if (to - from > kLargestRegion) continue;
        // Read in pieces that overlap by the text's length, so that one across a boundary counts.
        constexpr qint64 kPiece = 16 << 20;
        for (qulonglong at = from; at < to; at += kPiece) {
            if (!mem.seek(qint64(at))) break;
            const QByteArray piece = mem.read(qMin<qint64>(kPiece + bytes.size(), qint64(to - at)));
            if (piece.contains(bytes)) return true;
        }
    }
    return false;
}

TEST(Secrets, OnceTheWindowIsUpThePasswordIsNotHeldAsText) {
    ProgramChild child;
    const QString password =
        QStringLiteral("pw-%1-kept-only-while-keying").arg(QRandomGenerator::global()->generate64(), 0, 16);
    ASSERT_TRUE(QFile::remove(child.db));
    library::createDatabase(child.db, password);
    QProcessEnvironment env;
    env.insert("MELOVA_DB_PASSWORD", password);
    ASSERT_TRUE(child.start("", "dummy", env));
    ASSERT_TRUE(child.waitFor("shown")) << child.said().constData();
    const QByteArray asText(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    EXPECT_FALSE(inWritableMemory(child.process.processId(), asText));
    QString why;
    EXPECT_TRUE(child.endsOn(SIGTERM, 0, &why)) << why.toStdString();
}

// The program itself (its own main()), started with core dumps allowed.
TEST(Secrets, TheRunningProgramMakesNoCoreDump) {
    rlimit mine{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &mine), 0);
    if (mine.rlim_max == 0) GTEST_SKIP() << "core dumps are off for the tests already";
    QTemporaryDir home, program;
    const QString binary = program.filePath("melova");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/../melova", binary));
    library::createDatabase(program.filePath("data.mdb"), library::passwordSetting());
    QProcessEnvironment env = privateEnvironment(home);
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([max = mine.rlim_max] {
        const rlimit allowed{max, max};
        setrlimit(RLIMIT_CORE, &allowed);
    });
    p.start(binary, {});
    ASSERT_TRUE(p.waitForStarted(30000));
    QByteArray limits;
    const bool off = waitUntil([&] {
        QFile f(QStringLiteral("/proc/%1/limits").arg(p.processId()));
        if (f.open(QIODevice::ReadOnly)) limits = f.readAll();
        for (const QByteArray& line : limits.split('\n'))
            if (line.startsWith("Max core file size")) return line.simplified().split(' ').value(4) == "0";
        return p.state() == QProcess::NotRunning;
    });
    EXPECT_TRUE(off && p.state() == QProcess::Running)
        << limits.constData() << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
    // Ended at once: the limit is set first thing, before the program answers quit signals.
    p.kill();
    ASSERT_TRUE(p.waitForFinished(60000));
}

}  // namespace
#endif
