#include "app/datafile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "desktop/user_env.h"
#include "support/fixtures.h"

namespace {

// A program folder laid out as installed (prefix/bin beside prefix/share) or as built
// (the template in share/ below the program's own folder).
class LibraryLocation : public ::testing::Test {
protected:
    TemporaryUserEnv env;
    QTemporaryDir prefix;
    QString appDir() const { return prefix.filePath("bin"); }
    QString installedTemplate() const { return prefix.filePath("share/melova/template.mdb"); }
    QString buildTemplate() const { return prefix.filePath("bin/share/melova/template.mdb"); }
    QString userFile() const { return env.dataHome() + "/melova/data.mdb"; }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(appDir())); }
    static void write(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        fixtures::writeBytes(path, bytes);
    }
    QString locate(QString* error = nullptr) {
        QString e;
        const QString p = datafile::libraryPath(appDir(), &e);
        if (error) *error = e;
        return p;
    }
};

TEST_F(LibraryLocation, UserFileLivesInTheDataHome) {
    EXPECT_EQ(datafile::userLibraryPath(), userFile());
    qunsetenv("XDG_DATA_HOME");  // then the default below HOME
    EXPECT_EQ(datafile::userLibraryPath(), env.home.path() + "/home/.local/share/melova/data.mdb");
}

TEST_F(LibraryLocation, FirstStartCopiesTheTemplateAndLaterStartsKeepTheFile) {
    write(installedTemplate(), "template");
    EXPECT_EQ(locate(), userFile());
    EXPECT_EQ(fixtures::readBytes(userFile()), "template");
    EXPECT_TRUE(QFileInfo(userFile()).permissions() & QFileDevice::WriteOwner);
    EXPECT_EQ(QDir(env.dataHome() + "/melova").entryList(QDir::Files), QStringList{"data.mdb"}) << "no leftovers";

    write(userFile(), "the user's list");
    write(installedTemplate(), "a newer template");
    EXPECT_EQ(locate(), userFile());
    EXPECT_EQ(fixtures::readBytes(userFile()), "the user's list");
}

TEST_F(LibraryLocation, WhichFileIsUsed) {
    const struct {
        const char* name;
        bool portable, user, installed, build;
        const char* expected;    // "portable", "user"
        const char* copiedFrom;  // the template the user file was made from, if made
    } cases[] = {
        {"portable copy beside the program wins", true, true, true, false, "portable", nullptr},
        {"portable copy without any template", true, false, false, false, "portable", nullptr},
        {"existing user file, no template needed", false, true, false, false, "user", nullptr},
        {"installed template", false, false, true, false, "user", "installed"},
        {"build tree's template", false, false, false, true, "user", "build"},
        {"installed template preferred over a stray one", false, false, true, true, "user", "installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(env.dataHome()).removeRecursively();
        QFile::remove(appDir() + "/data.mdb");
        QFile::remove(installedTemplate());
        QFile::remove(buildTemplate());
        if (c.portable) write(appDir() + "/data.mdb", "portable");
        if (c.user) write(userFile(), "user");
        if (c.installed) write(installedTemplate(), "installed");
        if (c.build) write(buildTemplate(), "build");

        QString error;
        const QString got = locate(&error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        EXPECT_EQ(got, std::string(c.expected) == "portable" ? appDir() + "/data.mdb" : userFile());
        if (c.copiedFrom) {
            EXPECT_EQ(fixtures::readBytes(userFile()), c.copiedFrom);
        } else if (!c.user) {
            EXPECT_FALSE(QFileInfo::exists(userFile()));
        }
    }
}

TEST_F(LibraryLocation, DanglingLinksAreTheUsersAndAreNotReplaced) {
    write(installedTemplate(), "template");
    ASSERT_TRUE(QDir().mkpath(env.dataHome() + "/melova"));
    ASSERT_TRUE(QFile::link(prefix.filePath("gone.mdb"), userFile()));
    EXPECT_EQ(locate(), userFile());
    EXPECT_TRUE(QFileInfo(userFile()).isSymLink());

    ASSERT_TRUE(QFile::link(prefix.filePath("gone.mdb"), appDir() + "/data.mdb"));
    EXPECT_EQ(locate(), appDir() + "/data.mdb");
}

TEST_F(LibraryLocation, FailuresNameTheFiles) {
    // The template is missing.
    QString error;
    EXPECT_EQ(locate(&error), QString());
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(userFile()))) << qPrintable(error);
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(installedTemplate()))) << qPrintable(error);
    EXPECT_FALSE(QFileInfo::exists(env.dataHome() + "/melova")) << "nothing made for a failed start";

    // The data folder cannot be made: a file stands where a folder should be.
    write(installedTemplate(), "template");
    write(env.dataHome() + "/melova", "a file, not a folder");
    EXPECT_EQ(locate(&error), QString());
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(env.dataHome() + "/melova"))) << qPrintable(error);
    EXPECT_EQ(fixtures::readBytes(env.dataHome() + "/melova"), "a file, not a folder");
}

TEST_F(LibraryLocation, WhatStandsInTheWayOfTheDataFolderIsNamed) {
    const struct {
        const char* name;
        const char* at;      // below the data home ("" for the data home itself)
        bool link;           // a link to nothing there, else a file
        const char* reason;  // said beside the folder that cannot be made
    } cases[] = {
        {"data folder is a dangling link", "/melova", true, "リンクですが"},
        {"data home is a dangling link", "", true, "リンクですが"},
        {"a file stands where the data folder goes", "/melova", false, "フォルダではありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(env.dataHome()).removeRecursively();
        QFile::remove(env.dataHome());
        write(installedTemplate(), "template");
        const QString at = env.dataHome() + c.at;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at).absolutePath()));
        const QString gone = prefix.filePath("gone");
        if (c.link)
            ASSERT_TRUE(QFile::link(gone, at));
        else
            fixtures::writeBytes(at, "a file");
        QString error;
        EXPECT_EQ(locate(&error), QString());
        EXPECT_TRUE(error.contains(c.reason)) << qPrintable(error);
        EXPECT_TRUE(error.contains("「" + QDir::toNativeSeparators(at) + "」")) << qPrintable(error);
        if (c.link) {
            EXPECT_TRUE(error.contains(QDir::toNativeSeparators(gone))) << qPrintable(error);
            EXPECT_FALSE(QFileInfo::exists(gone)) << "made through the link";
        }
        QFile::remove(at);
    }
}

TEST_F(LibraryLocation, UnwritableDataFolderIsReportedAndNothingIsLost) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    write(installedTemplate(), "template");
    ASSERT_TRUE(QDir().mkpath(env.dataHome() + "/melova"));
    QFile::setPermissions(env.dataHome() + "/melova", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    EXPECT_EQ(locate(&error), QString());
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(env.dataHome() + "/melova"))) << qPrintable(error);
    QFile::setPermissions(env.dataHome() + "/melova",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

namespace {

// The folder found before the application object is the one Qt reports once it exists, so
// the file opened early is the file the program would have opened anyway.
TEST(ProgramFolder, SeenEarlyIsQtsOwnWhereTheSystemTellsIt) {
    const QString early = datafile::programFolderEarly();
#ifdef Q_OS_LINUX
    if (QFileInfo::exists(QStringLiteral("/proc/self/exe")))
        EXPECT_EQ(early, QCoreApplication::applicationDirPath());
    else
        EXPECT_TRUE(early.isEmpty()) << "no /proc: the folder is left to Qt";
#else
    EXPECT_TRUE(early.isEmpty());
#endif
}

}  // namespace
