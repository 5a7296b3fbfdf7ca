#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "playback/tracklist.h"
#include "support/fixtures.h"

using library::Stmt;
using playback::buildTrackList;

namespace {

// Makes a folder with empty files of the given names; returns its path as registered
// (with the separator at the end).
QString folderWith(const QTemporaryDir& root, const QString& name, const QStringList& files) {
    QDir(root.path()).mkpath(name);
    const QString path = root.filePath(name) + QLatin1Char('/');
    for (const QString& f : files) fixtures::writeBytes(path + f, "x");
    return path;
}

QStringList listOf(library::Cursor c) {
    QStringList out;
    for (; !c.eof(); c.moveNext()) out << c.fields(0);
    return out;
}

class TrackListBuild : public ::testing::Test {
protected:
    QTemporaryDir dbDir, root;
    std::unique_ptr<library::LibraryDb> db = fixtures::openFreshLibrary(dbDir);
};

TEST_F(TrackListBuild, TakesOnlyNamesEndingInLowerCaseWav) {
    const QString f = folderWith(root, "m", {"b.wav", "A.WAV", "c.Wav", "d.wave", "e.wav.txt", ".wav"});
    EXPECT_EQ(listOf(buildTrackList(*db, {f}).trackcursor), QStringList({f + ".wav", f + "b.wav"}));
}

TEST_F(TrackListBuild, OrdersByPathNotByGridOrderAndKeepsDuplicatesAdjacent) {
    const QString later = folderWith(root, "z_audio", {"1.wav", "2.wav"});
    const QString first = folderWith(root, "a_music", {"9.wav"});
    // The grid lists "later" first (by title); the paths decide.
    const auto built = buildTrackList(*db, {later, first, later});
    EXPECT_EQ(listOf(built.trackcursor),
              QStringList({first + "9.wav", later + "1.wav", later + "1.wav", later + "2.wav", later + "2.wav"}));
}

TEST_F(TrackListBuild, SubfoldersAreNotSearched) {
    const QString f = folderWith(root, "top", {"a.wav"});
    folderWith(root, "top/sub", {"deep.wav"});
    EXPECT_EQ(listOf(buildTrackList(*db, {f}).trackcursor), QStringList({f + "a.wav"}));
}

TEST_F(TrackListBuild, EmptiesTheOldListAndTheHistory) {
    const QString f = folderWith(root, "m", {"a.wav"});
    db->execute(Stmt::trackins, {"/old/x.wav"});
    db->execute(Stmt::historyins, {"1"});
    const auto built = buildTrackList(*db, {});
    EXPECT_TRUE(built.trackcursor.eof() && built.trackcursor.bof());
    EXPECT_TRUE(db->openRecordset(Stmt::historysel, {"1"}).eof());
    EXPECT_EQ(listOf(buildTrackList(*db, {f}).trackcursor), QStringList({f + "a.wav"}));
}

TEST_F(TrackListBuild, UnlistableFoldersAreSkippedAndReportedTheRestIsBuilt) {
    const QString good = folderWith(root, "good", {"a.wav"});
    const QString gone = root.filePath("gone") + "/";
    fixtures::writeBytes(root.filePath("plainfile"), "x");
    const auto built = buildTrackList(*db, {"", gone, good, root.filePath("plainfile") + "/"});
    EXPECT_EQ(listOf(built.trackcursor), QStringList({good + "a.wav"}));
    ASSERT_EQ(built.skipped.size(), 3);
    EXPECT_EQ(built.skipped[0].path, "");
    EXPECT_EQ(built.skipped[1].path, gone);
    EXPECT_TRUE(built.skipped[1].reason.contains("見つかりません"));
}

TEST_F(TrackListBuild, AwkwardNamesAreStoredExactly) {
    const QStringList names = {"Rock 'n' Roll.wav", "say \"hi\"; x.wav", "'); DROP TABLE データ; --.wav",
                               "日本語 🎵.wav"};
    const QString f = folderWith(root, "it's here", names);
    QStringList want;
    for (const QString& n : names) want << f + n;
    std::sort(want.begin(), want.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    EXPECT_EQ(listOf(buildTrackList(*db, {f}).trackcursor), want);
}

}  // namespace
