#include "support/program_child.h"

#include <QCoreApplication>

#include "library/librarydb.h"
#include "support/fixtures.h"
#include "support/private_environment.h"
#include "support/wait.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {
const QString kTitle = QStringLiteral("曲");
}

ProgramChild::ProgramChild() : db(home.filePath("data.mdb")), folder(music.path() + "/"), dbArg(db) {
    library::createDatabase(db, library::passwordSetting());
    fixtures::writeWav(folder + "a.wav", fixtures::framesFor(30000, 44100));
    library::LibraryDb::open(db, library::passwordSetting())->execute(library::Stmt::folderins, {kTitle, folder});
}

bool ProgramChild::start(const QString& action, const QString& audioDriver, const QProcessEnvironment& extra) {
    QProcessEnvironment env = privateEnvironment(home);
    // The sound server's own output for "native"; else SDL, and never a sound server of the
    // user's that happens to answer.
    env.insert("MELOVA_AUDIO_OUTPUT", audioDriver == "native" ? "pulse" : "sdl");
    env.insert("SDL_AUDIODRIVER", audioDriver);
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + "/melova_child", {dbArg, action});
    return process.waitForStarted(20000);
}

bool ProgramChild::waitFor(const char* what) {
    auto saidIt = [&](const char* line) { return out_.split('\n').contains(line); };
    const bool forBox = qstrcmp(what, "modal") == 0;  // an error comes before its box
    waitUntil([&] {
        out_ += process.readAllStandardOutput();
        return saidIt(what) || (!forBox && saidIt("error")) || process.state() == QProcess::NotRunning;
    });
    return saidIt(what);
}

bool ProgramChild::endsOn(int signal, int code, QString* why) {
#ifndef _WIN32
    if (::kill(static_cast<pid_t>(process.processId()), signal) != 0) {
        *why = "kill failed";
        return false;
    }
#endif
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
        *why = "still running after the signal";
        return false;
    }
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != code) {
        *why = QStringLiteral("status %1, code %2: %3").arg(process.exitStatus()).arg(process.exitCode()).arg(err);
        return false;
    }
    return true;
}

bool ProgramChild::folderListIntact(QString* why) const {
    library::Cursor folders =
        library::LibraryDb::open(db, library::passwordSetting())->openRecordset(library::Stmt::foldersel);
    if (folders.recordCount() == 1 && folders.fields(0) == kTitle && folders.fields(1) == folder) return true;
    *why = QStringLiteral("%1 rows, first %2 %3").arg(folders.recordCount()).arg(folders.fields(0), folders.fields(1));
    return false;
}
