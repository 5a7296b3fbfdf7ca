// Track-list build and shuffle choice on the real library file.
//   bench_library build DIR REPEATS     fixtures must exist: DIR/data.mdb, DIR/f0..f9
//   bench_library shuffle DIR REPEATS
//   bench_library open FILE REPEATS
//   bench_library folders FILE COUNT
//   bench_library add FILE FOLDER...    registers the given folders (paths end with '/')
// Prints one line per figure: name median min max (milliseconds).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <vector>

#include "library/librarydb.h"
#include "playback/trackbuild/tracklist.h"
#include "playback/trackchoice.h"

namespace {

QTextStream out(stdout);

void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    out << name << ' ' << ms[ms.size() / 2] << ' ' << ms.front() << ' ' << ms.back() << '\n';
    out.flush();
}

QStringList folders(const QString& dir) {
    QStringList list;
    for (int i = 0; i < 10; ++i) list << QDir(dir).filePath(QStringLiteral("f%1").arg(i)) + QLatin1Char('/');
    return list;
}

void fillHistory(library::LibraryDb& db, int upTo) {
    library::Transaction t(db);
    db.execute(library::Stmt::historydel);
    for (int k = 1; k <= upTo; ++k) db.execute(library::Stmt::historyins, {QString::number(k)});
    t.commit();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    const QString dir = args[2];
    const int repeats = args[3].toInt();
    if (args[1] == QLatin1String("open")) {  // the cost of opening (and keying) the file
        std::vector<double> ms;
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer t;
            t.start();
            auto db = library::LibraryDb::open(dir, library::passwordSetting());
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        report("open", ms);
        return 0;
    }
    if (args[1] == QLatin1String("add")) {
        auto db = library::LibraryDb::open(dir, library::passwordSetting());
        library::Transaction t(*db);
        for (const QString& folder : args.mid(3))
            db->execute(library::Stmt::folderins, {QDir(folder).dirName(), folder});
        t.commit();
        return 0;
    }
    if (args[1] == QLatin1String("folders")) {  // registers N folders
        auto db = library::LibraryDb::open(dir, library::passwordSetting());
        library::Transaction t(*db);
        for (int i = 0; i < repeats; ++i)
            db->execute(library::Stmt::folderins, {QStringLiteral("タイトル %1").arg(i), QStringLiteral("/music/folder %1/").arg(i)});
        t.commit();
        return 0;
    }
    auto db = library::LibraryDb::open(QDir(dir).filePath(QStringLiteral("data.mdb")), library::passwordSetting());
    if (args[1] == QLatin1String("build")) {
        std::vector<double> ms;
        int tracks = 0;
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer t;
            t.start();
            auto built = playback::buildTrackList(*db, folders(dir));
            ms.push_back(t.nsecsElapsed() / 1e6);
            tracks = built.trackcursor.recordCount();
        }
        report("build", ms);
        out << "tracks " << tracks << '\n';
    } else if (args[1] == QLatin1String("shuffle")) {
        auto built = playback::buildTrackList(*db, folders(dir));
        library::Cursor cursor = std::move(built.trackcursor);
        const int n = cursor.recordCount();
        playback::SeededRandom random;
        const struct {
            const char* name;
            int filled;
        } states[] = {{"shuffle_empty", 0}, {"shuffle_half", n / 2}, {"shuffle_99", n * 99 / 100}};
        // What the user waits for between pressing next and the pick being known: the choice.
        // Its write of the history goes in once the window thread is back in its event loop,
        // after the track has been started; it is timed apart (written_*), as a breakdown.
        auto timeChoices = [&](const char* name, int filled, int times) {
            std::vector<double> ms, written;
            for (int r = 0; r < times; ++r) {
                fillHistory(*db, filled);
                QElapsedTimer t;
                t.start();
                playback::shufflechoice(cursor, *db, random);
                ms.push_back(t.nsecsElapsed() / 1e6);
                t.restart();
                db->flushHistory();
                written.push_back(t.nsecsElapsed() / 1e6);
            }
            report(name, ms);
            report(QByteArray("written_").append(name).constData(), written);
        };
        // Draws for numbers above the filled range land as they come; time one choice.
        for (const auto& s : states) timeChoices(s.name, s.filled, repeats);
        // Every number drawn: n collisions, then the history is emptied.
        timeChoices("shuffle_full", n, std::max(1, repeats / 4));
    }
    return 0;
}
