// One data.mdb for Windows and Linux: each build writes a file into a folder both can reach and
// reads the one the other wrote. Run by the Windows leg of CI with MELOVA_INTEROP_DIR set, once
// per build with the filter *Write* and then once per build with *Read*; skipped elsewhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "library/librarydb.h"
#include "support/fixtures.h"

namespace {

#ifdef Q_OS_WIN
const QString kHere = QStringLiteral("windows"), kOther = QStringLiteral("linux");
#else
const QString kHere = QStringLiteral("linux"), kOther = QStringLiteral("windows");
#endif

// What every build writes: folders as they are on the machine that registered them (so one
// file carries both forms), Japanese titles and a track list.
struct Row {
    QString title, path;
};
const Row kFolders[] = {
    {QStringLiteral("クラシック"), QStringLiteral("C:\\音楽\\クラシック\\")},
    {QStringLiteral("ジャズ"), QStringLiteral("/home/user/音楽/ジャズ/")},
    {QStringLiteral("Rock 'n' Roll"), QStringLiteral("D:\\")},
};
const QString kTracks[] = {QStringLiteral("C:\\音楽\\クラシック\\01 序曲.wav"),
                           QStringLiteral("/home/user/音楽/ジャズ/a.wav")};

QString sharedFolder() { return qEnvironmentVariable("MELOVA_INTEROP_DIR"); }
QString fileOf(const QString& platform) { return QDir(sharedFolder()).filePath(platform + QStringLiteral(".mdb")); }

TEST(DataFileInterop, WriteTheFileTheOtherSystemReads) {
    if (sharedFolder().isEmpty()) GTEST_SKIP() << "MELOVA_INTEROP_DIR is not set (the Windows leg of CI sets it)";
    QFile::remove(fileOf(kHere));
    library::createDatabase(fileOf(kHere), fixtures::kPassword);
    auto db = library::LibraryDb::open(fileOf(kHere), fixtures::kPassword);
    for (const Row& r : kFolders) db->execute(library::Stmt::folderins, {r.title, r.path});
    for (const QString& t : kTracks) db->execute(library::Stmt::trackins, {t});
}

TEST(DataFileInterop, ReadTheFileTheOtherSystemWrote) {
    if (sharedFolder().isEmpty()) GTEST_SKIP() << "MELOVA_INTEROP_DIR is not set (the Windows leg of CI sets it)";
    ASSERT_TRUE(QFileInfo(fileOf(kOther)).isFile()) << "the " << qPrintable(kOther) << " build wrote no file";
    auto db = library::LibraryDb::open(fileOf(kOther), fixtures::kPassword);
    library::Cursor folders = db->openRecordset(library::Stmt::foldersel);
    QStringList seen;
    for (; !folders.eof(); folders.moveNext()) seen << folders.fields(0) + QLatin1Char('|') + folders.fields(1);
    QStringList expected;
    for (const Row& r : kFolders) expected << r.title + QLatin1Char('|') + r.path;
    expected.sort();  // foldersel orders by title
    EXPECT_EQ(seen, expected);
    library::Cursor tracks = db->openRecordset(library::Stmt::tracksel);
    QStringList heard;
    for (; !tracks.eof(); tracks.moveNext()) heard << tracks.fields(0);
    EXPECT_EQ(heard, QStringList({kTracks[1], kTracks[0]}));  // by path: '/' sorts before 'C'
    // And the reader writes to it: the file stays usable on either side.
    db->execute(library::Stmt::folderdel, {kFolders[2].path});
    EXPECT_EQ(db->integrityCheck(), "ok");
}

}  // namespace
