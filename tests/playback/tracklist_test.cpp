#include "playback/trackbuild/tracklist.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "audio/wav_decoder.h"
#include "playback/fake_folders.h"
#include "support/fixtures.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

TEST_F(TrackListBuild, CountsTheNamesLeftOutOnlyForTheirCase) {
    // What the window tells of when a folder holds nothing to play.
    const QString f = folderWith(root, "m", {"A.WAV", "c.Wav", "x.wAV", ".WAV", "d.WAVE", "e.WAV.txt", "WAV", "b.wav"});
    const QString empty = folderWith(root, "e", {});
    const playback::BuildResult built = buildTrackList(*db, {f, empty, root.filePath("gone/")});
    EXPECT_EQ(built.otherCaseNames, 4);
    EXPECT_EQ(built.listedFolders, 2);  // the missing one is skipped
    EXPECT_EQ(listOf(built.trackcursor), QStringList({f + "b.wav"}));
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

// ---- listing through a file system that counts what it is asked --------------------------

namespace {

using Type = playback::EntryType;
using FakeEntry = FakeFolders::Entry;

struct QueryCase {
    const char* name;
    std::vector<FakeEntry> entries;
    QStringList listed;                // the names in the list, sorted
    std::vector<std::string> queried;  // the names whose type was asked for
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
class ListingQueries : public TrackListBuild, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(ListingQueries, AskForTypesOnlyOfMatchingNamesAndOnlyWhereTheListingDidNotSay) {
    const QueryCase& qc = GetParam();
    FakeFolders fs;
    fs.folders["/share/"].entries = qc.entries;
    const auto built = buildTrackList(*db, {"/share/"}, fs);
    QStringList want;
    for (const QString& n : qc.listed) want << "/share/" + n;
    EXPECT_EQ(listOf(built.trackcursor), want);
    EXPECT_EQ(fs.queried, qc.queried);
}

std::vector<FakeEntry> pictures(int n, Type listed) {
    std::vector<FakeEntry> out;
    for (int i = 0; i < n; ++i) out.push_back({"picture " + std::to_string(i) + ".jpg", listed, Type::Regular});
    return out;
}

std::vector<FakeEntry> with(std::vector<FakeEntry> base, std::vector<FakeEntry> more, std::size_t at) {
    base.insert(base.begin() + static_cast<std::ptrdiff_t>(std::min(at, base.size())), more.begin(), more.end());
    return base;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListingQueries,
    ::testing::Values(
        // A share that reports no types: one .wav among 9,999 pictures costs one query.
        QueryCase{"untyped_one_wav_among_pictures",
                  with(pictures(9999, Type::Unknown), {{"song.wav", Type::Unknown, Type::Regular}}, 5000),
                  {"song.wav"},
                  {"song.wav"}},
        QueryCase{"untyped_every_match_asked_once",
                  {{"b.wav", Type::Unknown, Type::Regular},
                   {"a.WAV", Type::Unknown, Type::Regular},
                   {"sub.wav", Type::Unknown, Type::Other},
                   {"a.wav", Type::Unknown, Type::Regular},
                   {"notes.txt", Type::Unknown, Type::Regular}},
                  {"a.wav", "b.wav"},
                  {"b.wav", "sub.wav", "a.wav"}},
        // Where the listing tells, only the folder's first match is looked up (can it be reached?).
        QueryCase{"typed_first_match_only",
                  {{"x.jpg", Type::Regular, Type::Regular},
                   {"c.wav", Type::Regular, Type::Regular},
                   {"dir.wav", Type::Other, Type::Other},
                   {"d.wav", Type::Regular, Type::Regular}},
                  {"c.wav", "d.wav"},
                  {"c.wav"}},
        // Links are what they point to; a link to nothing and a name gone since listing drop out.
        QueryCase{"links_and_vanished",
                  {{"a.wav", Type::Regular, Type::Regular},
                   {"link.wav", Type::Unknown, Type::Regular},
                   {"linkdir.wav", Type::Unknown, Type::Other},
                   {"broken.wav", Type::Unknown, Type::Unknown, ENOENT}},
                  {"a.wav", "link.wav"},
                  {"a.wav", "link.wav", "linkdir.wav", "broken.wav"}},
        QueryCase{"no_match_no_query", pictures(300, Type::Unknown), {}, {}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(TrackListBuild, NamesThatAreNotTextAreCountedNotStored) {
    FakeFolders fs;
    const auto r = Type::Regular;
    fs.folders["/m/"].entries = {{"\xff.wav", r, r},                          // not UTF-8 at all
                                 {"\xc0\xae.wav", r, r},                      // an overlong '.'
                                 {"\xed\xa0\x80.wav", r, r},                  // a surrogate
                                 {"\xf4\x90\x80\x80.wav", r, r},              // above U+10FFFF
                                 {"cut \xe3\x81.wav", r, r},                  // a character cut short
                                 {"\xef\xbf\xbd.wav", r, r},                  // U+FFFD itself is text
                                 {"\xe6\x97\xa5\xf0\x9f\x8e\xb5.wav", r, r},  // 日🎵
                                 {"\xff.txt", r, r}};                         // not ours whatever it is
    const auto built = buildTrackList(*db, {"/m/"}, fs);
    EXPECT_EQ(listOf(built.trackcursor), QStringList({"/m/日🎵.wav", QString("/m/") + QChar(0xfffd) + ".wav"}));
    EXPECT_EQ(built.skippedFiles, 5);
}

TEST_F(TrackListBuild, EachFolderIsReportedWithTheSystemsReason) {
    FakeFolders fs;
    const auto r = Type::Regular;
    fs.folders["/ok/"].entries = {{"a.wav", r, r}};
    fs.folders["/noread/"].openError = EACCES;
    fs.folders["/nosearch/"].entries = {{"b.wav", r, r, EACCES}, {"c.wav", r, r}};
    fs.folders["/file/"].openError = ENOTDIR;
    fs.folders["/broken/"].entries = {{"d.wav", r, r}};
    fs.folders["/broken/"].listError = EIO;
#ifdef ESTALE
    fs.folders["/gone/"].openError = ESTALE;
#else
    fs.folders["/gone/"].openError = ETIMEDOUT;  // Windows has no ESTALE
#endif
    const QStringList marked = {"/ok/", "/noread/", "/nosearch/", "/missing/", "/file/", "/broken/", "/gone/"};
    const auto built = buildTrackList(*db, marked, fs);
    // What was listed before a failure is kept; a folder whose files cannot be reached gives none.
    EXPECT_EQ(listOf(built.trackcursor), QStringList({"/broken/d.wav", "/ok/a.wav"}));
    const std::vector<std::pair<QString, QString>> want = {
        {"/noread/", "アクセスが拒否されました"}, {"/nosearch/", "アクセスが拒否されました"},
        {"/missing/", "見つかりません"},          {"/file/", "フォルダではありません"},
        {"/broken/", "読み取りエラー"},           {"/gone/", "接続が切れています"}};
    ASSERT_EQ(built.skipped.size(), static_cast<qsizetype>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(built.skipped[static_cast<qsizetype>(i)].path, want[i].first);
        EXPECT_TRUE(built.skipped[static_cast<qsizetype>(i)].reason.contains(want[i].second))
            << built.skipped[static_cast<qsizetype>(i)].reason.toStdString();
    }
    EXPECT_FALSE(built.skipped[1].reason.contains("見つかりません"));
}

#ifndef _WIN32

// Lists the folders on the real file system as the current user, then opens the files as
// the player does; one line each: what was found and the reason, or the player's error.
QString reasonsOf(const QStringList& folders, const QStringList& files) {
    QString out;
    for (const QString& f : folders) {
        const auto source = playback::systemFolderSource();
        int found = 0;
        const auto scan = playback::scanFolder(*source, f, [&](std::string_view) { return ++found > 0; });
        out += QStringLiteral("%1|%2\n").arg(found).arg(scan.reason);
    }
    for (const QString& f : files) {
        audio::WavDecoder decoder;
        out += (decoder.open(f) ? QStringLiteral("opened") : decoder.errorText()) + "\n";
    }
    return out;
}

// The same as a user without root's rights (root reads everything): when run as root, in a
// child that has dropped to nobody. Empty when that could not be arranged.
QString reasonsAsUser(const QStringList& folders, const QStringList& files) {
    if (geteuid() != 0) return reasonsOf(folders, files);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(fds[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 || geteuid() == 0) _exit(3);
        const QByteArray text = reasonsOf(folders, files).toUtf8();
        const ssize_t wrote = write(fds[1], text.constData(), static_cast<size_t>(text.size()));
        _exit(wrote == text.size() ? 0 : 4);
    }
    close(fds[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(text) : QString();
}

TEST(TrackListPermissions, WhatCannotBeReadOrReachedSaysAccessIsDenied) {
    QTemporaryDir root;
    const auto all = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto exe = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(root.path(), all | exe | QFileDevice::WriteOwner);
    const QString open = folderWith(root, "open", {"a.wav", "locked.wav"});
    const QString nosearch = folderWith(root, "nosearch", {"b.wav"});
    const QString noread = folderWith(root, "noread", {"c.wav"});
    ASSERT_TRUE(fixtures::writeWav(open + "a.wav", 100));
    QFile::setPermissions(open + "locked.wav", QFileDevice::WriteOwner);  // nobody may read it
    QFile::setPermissions(open, all | exe | QFileDevice::WriteOwner);
    QFile::setPermissions(nosearch, all | QFileDevice::WriteOwner);  // names can be read, files not reached
    QFile::setPermissions(noread, exe | QFileDevice::WriteOwner);    // files can be reached, names not read
    const QString got = reasonsAsUser({open, nosearch, noread},
                                      {open + "a.wav", open + "locked.wav", nosearch + "b.wav", open + "gone.wav"});
    QFile::setPermissions(nosearch, all | exe | QFileDevice::WriteOwner);  // so that the folders can go
    QFile::setPermissions(noread, all | exe | QFileDevice::WriteOwner);
    if (got.isEmpty()) GTEST_SKIP() << "could not run the listing as a user without root's rights";
    const QStringList lines = got.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << got.toStdString();
    EXPECT_EQ(lines[0], "2|");
    for (int i : {1, 2})
        EXPECT_TRUE(lines[i].startsWith("0|") && lines[i].contains("アクセスが拒否されました"))
            << lines[i].toStdString();
    EXPECT_EQ(lines[3], "opened");
    for (int i : {4, 5}) EXPECT_TRUE(lines[i].contains("アクセスが拒否されました")) << lines[i].toStdString();
    EXPECT_TRUE(lines[6].contains("見つかりません")) << lines[6].toStdString();
}

#endif

}  // namespace
