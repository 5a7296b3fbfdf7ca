// Where the folder list lives on Windows: the probe of the program's folder (on every system)
// and, under Windows, the %APPDATA% file and the choice between it and the copy beside the
// program.
#include "app/windows_datafile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/datafile.h"
#include "support/fixtures.h"

namespace {

TEST(WindowsDataFolder, ProbeOfTheProgramFolderLeavesNothingBehind) {
    QTemporaryDir dir;
    fixtures::writeBytes(dir.filePath("a-file"), "x");
    const struct {
        const char* name;
        QString folder;
        bool writable;
    } cases[] = {
        {"a folder of one's own", dir.path(), true},
        {"the same with Windows separators", QDir::toNativeSeparators(dir.path()), true},
        {"a folder that is not there", dir.filePath("missing"), false},
        {"a file in place of the folder", dir.filePath("a-file"), false},
        {"no folder at all", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowsdata::folderWritable(c.folder), c.writable);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"a-file"});
}

#ifdef Q_OS_WIN

// %APPDATA% pointed at a temporary folder for the test's length.
class AppDataHome {
public:
    AppDataHome() : saved_(qgetenv("APPDATA")) { qputenv("APPDATA", QDir::toNativeSeparators(root.path()).toUtf8()); }
    ~AppDataHome() { qputenv("APPDATA", saved_); }
    QTemporaryDir root;
    QString userFile() const { return QDir::toNativeSeparators(root.filePath("Melova/data.mdb")); }

private:
    QByteArray saved_;
};

TEST(WindowsDataFolder, UserFileLivesUnderAppDataInWindowsForm) {
    AppDataHome appData;
    EXPECT_EQ(datafile::userLibraryPath(), appData.userFile());
    EXPECT_TRUE(datafile::userLibraryPath().endsWith("\\Melova\\data.mdb"));
    EXPECT_FALSE(datafile::userLibraryPath().contains('/'));
    // Without the variable, the system's own roaming folder.
    qunsetenv("APPDATA");
    EXPECT_TRUE(windowsdata::roamingFolder().endsWith("\\AppData\\Roaming", Qt::CaseInsensitive))
        << qPrintable(windowsdata::roamingFolder());
}

// A program folder as unpacked from the zip: melova.exe's folder, with or without data.mdb.
class ProgramFolder : public ::testing::Test {
protected:
    AppDataHome appData;
    QTemporaryDir program;
    static void write(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        fixtures::writeBytes(path, bytes);
    }
};

TEST_F(ProgramFolder, WhichFileIsUsed) {
    const struct {
        const char* name;
        bool beside, user, buildTemplate;
        const char* expected;   // "beside", "user"
        const char* userHolds;  // what the user's file holds afterwards
    } cases[] = {
        {"the copy beside the program is used as it is", true, false, false, "beside", nullptr},
        {"...also when a user file is there", true, true, false, "beside", "user"},
        {"no copy beside: the user's own file", false, true, false, "user", "user"},
        {"no copy beside: the user's file made from the build's template", false, false, true, "user", "build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(appData.root.path()).removeRecursively();
        QDir().mkpath(appData.root.path());
        QFile::remove(program.filePath("data.mdb"));
        QFile::remove(program.filePath("share/melova/template.mdb"));
        if (c.beside) write(program.filePath("data.mdb"), "beside");
        if (c.user) write(appData.userFile(), "user");
        if (c.buildTemplate) write(program.filePath("share/melova/template.mdb"), "build");
        QString error;
        const QString used = datafile::libraryPath(QDir::toNativeSeparators(program.path()), &error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        if (QString(c.expected) == "beside")
            EXPECT_EQ(QFileInfo(used), QFileInfo(program.filePath("data.mdb")));
        else
            EXPECT_EQ(QFileInfo(used), QFileInfo(appData.userFile()));
        if (c.userHolds)
            EXPECT_EQ(fixtures::readBytes(appData.userFile()), c.userHolds);
        else
            EXPECT_FALSE(QFileInfo::exists(appData.userFile()));
    }
}

TEST_F(ProgramFolder, TemplateBesideTheProgramComesFirst) {
    write(program.filePath("data.mdb"), "beside");
    write(program.filePath("share/melova/template.mdb"), "build");
    EXPECT_EQ(QFileInfo(datafile::templatePath(program.path())), QFileInfo(program.filePath("data.mdb")));
}

TEST_F(ProgramFolder, NoTemplateAnywhereNamesTheFileLookedFor) {
    QString error;
    EXPECT_TRUE(datafile::libraryPath(program.path(), &error).isEmpty());
    EXPECT_TRUE(error.contains(appData.userFile())) << qPrintable(error);
    EXPECT_FALSE(error.contains('/')) << "paths in Windows form: " << qPrintable(error);
}

#endif

}  // namespace
