// The install into a temporary prefix, as `cmake --install build --prefix DIR` makes it, and
// the installed program's first start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include "app/appidentity.h"
#include "desktop/user_env.h"
#include "library/librarydb.h"
#include "support/fixtures.h"
#include "support/wait.h"

namespace {

struct ProcessResult {
    int exitCode = -1;
    QString output;
};

// `records` names the folder of the install records (MELOVA_INSTALL_RECORDS): the tests never
// write the build's own, which are the user's installs from it.
ProcessResult run(const QString& program, const QStringList& args, const QString& records = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!records.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MELOVA_INSTALL_RECORDS", records);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForStarted(30000)) {
        r.output = program + ": " + p.errorString();
        return r;
    }
    p.waitForFinished(120000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

// Every install of the build writes the build's one install_manifest.txt, and the tests run
// in several processes at once: an install, and what reads its manifest, hold this lock.
class ManifestLock {
public:
    ManifestLock() : lock_(QStringLiteral(MELOVA_BUILD_DIR "/install_manifest.lock")) {
        lock_.setStaleLockTime(0);
        lock_.lock();
    }

private:
    QLockFile lock_;
};

ProcessResult installInto(const QString& prefix, const QString& records) {
    return run(QStringLiteral(MELOVA_CMAKE_COMMAND),
               {"--install", QStringLiteral(MELOVA_BUILD_DIR), "--prefix", prefix}, records);
}

ProcessResult uninstall(const QString& records) {
    return run(QStringLiteral(MELOVA_CMAKE_COMMAND),
               {"--build", QStringLiteral(MELOVA_BUILD_DIR), "--target", "uninstall"}, records);
}

class Installed : public ::testing::Test {
protected:
    static QTemporaryDir* prefix;
    static QTemporaryDir* records;
    static ProcessResult install;
    static void SetUpTestSuite() {
        prefix = new QTemporaryDir;
        records = new QTemporaryDir;
        const ManifestLock lock;
        install = installInto(prefix->path(), records->path());
    }
    static void TearDownTestSuite() {
        delete prefix;
        prefix = nullptr;
        delete records;
        records = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install.exitCode, 0) << qPrintable(install.output); }
    static QString at(const QString& relative) { return prefix->filePath(relative); }
    static QString id() { return QString::fromLatin1(desktopEntryName()); }
};
QTemporaryDir* Installed::prefix = nullptr;
QTemporaryDir* Installed::records = nullptr;
ProcessResult Installed::install;

TEST_F(Installed, FilesAreWhereTheDesktopLooks) {
    const QStringList expected = {
        "bin/melova",
        "share/melova/template.mdb",
        "share/applications/" + id() + ".desktop",
        "share/metainfo/" + id() + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/" + id() + ".svg",
    };
    for (const QString& f : expected) EXPECT_TRUE(QFileInfo(at(f)).isFile()) << qPrintable(f);
    EXPECT_TRUE(QFileInfo(at("bin/melova")).isExecutable());

    // Nothing of the build's own: no tests, no tools, no user file.
    QStringList all;
    for (QDirIterator it(prefix->path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        all << QDir(prefix->path()).relativeFilePath(it.next());
    EXPECT_EQ(all.filter("bin/").size(), 1) << qPrintable(all.join(' '));
    EXPECT_EQ(all.filter(".mdb").size(), 1) << qPrintable(all.join(' '));
    EXPECT_TRUE(all.filter("data.mdb").isEmpty()) << qPrintable(all.join(' '));
}

TEST_F(Installed, ValidatorsAcceptTheDesktopEntryAndMetainfo) {
    const ProcessResult desktop = run("desktop-file-validate", {at("share/applications/" + id() + ".desktop")});
    EXPECT_EQ(desktop.exitCode, 0) << qPrintable(desktop.output);
    EXPECT_FALSE(desktop.output.contains("error") || desktop.output.contains("warning")) << qPrintable(desktop.output);
    const QString metainfo = at("share/metainfo/" + id() + ".metainfo.xml");
    const ProcessResult meta = run("appstreamcli", {"validate", "--no-net", metainfo});
    // Newer validators also warn of a missing homepage: a build made without one
    // (MELOVA_HOMEPAGE empty) is allowed that warning and nothing else.
    const bool homepage = fixtures::readBytes(metainfo).contains("<url type=\"homepage\">");
    QStringList problems;
    for (const QString& line : meta.output.split('\n')) {
        const bool problem = line.startsWith("E:") || line.startsWith("W:");
        if (problem && (homepage || !line.contains("url-homepage-missing"))) problems << line;
    }
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(meta.output);
    EXPECT_TRUE(meta.exitCode == 0 || (!homepage && meta.output.contains("url-homepage-missing")))
        << qPrintable(meta.output);
}

TEST_F(Installed, DesktopEntryIsJapaneseAndPointsAtTheProgramAndIcon) {
    QSettings entry(at("share/applications/" + id() + ".desktop"), QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    EXPECT_EQ(entry.value("Exec").toString(), "melova");
    EXPECT_EQ(entry.value("Icon").toString(), id());
    const QRegularExpression japanese(QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"));
    for (const char* key : {"GenericName[ja]", "Comment[ja]"})
        EXPECT_TRUE(entry.value(key).toString().contains(japanese))
            << key << " " << qPrintable(entry.value(key).toString());

    QFile meta(at("share/metainfo/" + id() + ".metainfo.xml"));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&meta);
    QString launchable, componentId;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"launchable") launchable = xml.readElementText();
        if (xml.name() == u"id") componentId = xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    EXPECT_EQ(launchable, id() + ".desktop");
    EXPECT_EQ(componentId, id());
}

TEST_F(Installed, IconsAreDrawnAtEverySize) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = at(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + id() + ".png");
        QImage icon(path);
        ASSERT_FALSE(icon.isNull()) << qPrintable(path);
        EXPECT_EQ(icon.size(), QSize(size, size)) << qPrintable(path);
        EXPECT_TRUE(icon.hasAlphaChannel()) << qPrintable(path);
        // A drawing, not a blank square: its centre is opaque and not one flat colour.
        QSet<QRgb> colours;
        for (int y = size / 4; y < 3 * size / 4; ++y)
            for (int x = size / 4; x < 3 * size / 4; ++x) colours.insert(icon.pixel(x, y));
        EXPECT_GT(colours.size(), 2) << qPrintable(path);
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << qPrintable(path);
    }
    QFile svg(at("share/icons/hicolor/scalable/apps/" + id() + ".svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), u"svg");
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
}

TEST_F(Installed, TemplateIsAnEmptyLibrary) {
    auto db = library::LibraryDb::open(at("share/melova/template.mdb"), library::passwordSetting());
    EXPECT_EQ(db->integrityCheck(), "ok");
    EXPECT_TRUE(db->openRecordset(library::Stmt::foldersel).eof());
}

// As a Debian program: --help and --version answer and end, a manual page is installed, and
// a start with no display says so in one line and ends with 1 instead of Qt's abort.
TEST_F(Installed, HelpVersionManualAndNoDisplay) {
    auto runWith = [&](const QStringList& args, const QProcessEnvironment& env, QByteArray* out, QByteArray* err) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(at("bin/melova"), args);
        p.waitForFinished(60000);
        *out = p.readAllStandardOutput();
        *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QByteArray out, err;
    EXPECT_EQ(runWith({"--help"}, env, &out, &err), 0) << err.constData();
    EXPECT_TRUE(out.contains("Usage: melova")) << out.constData();
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("使い方"))) << out.constData();
    EXPECT_EQ(runWith({"whatever", "--version"}, env, &out, &err), 0) << err.constData();
    EXPECT_EQ(out, "melova 1.10\n");

    QProcessEnvironment bare = env;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) bare.remove(name);
    for (const QString& display : {QString(), QStringLiteral(":9876")}) {  // none; one with no server
        QProcessEnvironment e = bare;
        if (!display.isEmpty()) e.insert("DISPLAY", display);
        EXPECT_EQ(runWith({}, e, &out, &err), 1) << qPrintable(display) << err.constData();
        EXPECT_EQ(err.count('\n'), 1) << err.constData();
        EXPECT_TRUE(err.contains("No display")) << err.constData();
    }

    const QString manual = at("share/man/man1/melova.1.gz");
    ASSERT_TRUE(QFileInfo(manual).isFile());
    const ProcessResult page = run("gzip", {"-dc", manual});
    EXPECT_EQ(page.exitCode, 0);
    EXPECT_TRUE(page.output.startsWith(".TH MELOVA 1")) << qPrintable(page.output.left(200));
    // Every name of the window's buttons also in English: in the C locale man drops the Japanese.
    for (const char* option : {"--help", "--version", "MELOVA_DB_PASSWORD", "(add)", "(delete)"})
        EXPECT_TRUE(page.output.contains(QLatin1String(option)) ||
                    page.output.contains(QString::fromLatin1(option).replace("-", "\\-")))
            << option;
}

// The Debian package: its dependencies come from the libraries the program links, plus what it
// loads at run time; it has no maintainer scripts, so installing or removing it touches nothing
// of the users'. cpack builds whatever in the build is out of date before it installs, relinking
// programs other tests run: these tests run alone (tests/CMakeLists.txt).
class Package : public ::testing::Test {
protected:
    static QTemporaryDir* out;
    static ProcessResult made;
    static QString deb;
    // Made once, by a builder whose umask lets its group write (002): what it makes must
    // still be as Debian wants it.
    static void SetUpTestSuite() {
        out = new QTemporaryDir;
        const ManifestLock lock;  // the package is made from an install too
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setChildProcessModifier([] { ::umask(002); });
        p.start(QStringLiteral(MELOVA_CPACK_COMMAND),
                {"-G", "DEB", "-B", out->path(), "--config", QStringLiteral(MELOVA_BUILD_DIR "/CPackConfig.cmake")});
        p.waitForFinished(300000);
        made = {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
        const QStringList debs = QDir(out->path()).entryList({"melova_*.deb"}, QDir::Files);
        if (debs.size() == 1) deb = out->filePath(debs.first());
    }
    static void TearDownTestSuite() {
        delete out;
        out = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(made.exitCode, 0) << qPrintable(made.output);
        ASSERT_FALSE(deb.isEmpty()) << qPrintable(made.output);
    }
};
QTemporaryDir* Package::out = nullptr;
ProcessResult Package::made;
QString Package::deb;

TEST_F(Package, DependenciesAndNoScripts) {
    const ProcessResult depends = run("dpkg-deb", {"--field", deb, "Depends"});
    // Library packages by their stem: the soname part differs between releases (libsqlcipher0, 1).
    for (const char* package : {"libqt6widgets6", "libqt6dbus6", "libsqlcipher", "libsndfile1", "libsdl2-2.0-0",
                                "qt6-qpa-plugins", "qt6-translations-l10n", "fonts-ipafont-gothic"})
        EXPECT_TRUE(depends.output.contains(QLatin1String(package))) << package << ": " << qPrintable(depends.output);

    const ProcessResult control = run("dpkg-deb", {"--info", deb});
    for (const char* script : {"preinst", "postinst", "prerm", "postrm"})
        EXPECT_FALSE(control.output.contains(QLatin1String(script))) << qPrintable(control.output);

    const ProcessResult files = run("dpkg-deb", {"--contents", deb});
    for (const char* path :
         {"./usr/bin/melova", "./usr/share/melova/template.mdb", "./usr/share/man/man1/melova.1.gz",
          "./usr/share/applications/", "./usr/share/metainfo/", "./usr/share/icons/hicolor/48x48/apps/"})
        EXPECT_TRUE(files.output.contains(QLatin1String(path))) << path;
    EXPECT_FALSE(files.output.contains("/home/")) << qPrintable(files.output);
    for (const char* path : {"./usr/share/doc/melova/copyright", "./usr/share/doc/melova/changelog.gz"})
        EXPECT_TRUE(files.output.contains(QLatin1String(path))) << path;
    for (const QString& line : files.output.split('\n'))
        EXPECT_FALSE(line.startsWith("drwxrwx") || line.startsWith("-rw-rw")) << qPrintable(line);
}

// Debian's own check of a package: no error and no warning.
TEST_F(Package, LintianFindsNoErrorOrWarning) {
    if (QStandardPaths::findExecutable("lintian").isEmpty())
        GTEST_SKIP() << "lintian is not installed (apt-get install lintian)";
    const ProcessResult lint = run("lintian", {"--no-tag-display-limit", deb});
    // lintian runs the AppStream validator too: newer ones warn of a missing homepage, which a
    // build made without one (MELOVA_HOMEPAGE empty) is allowed, as in the validators' own test.
    const QString metainfo =
        QStringLiteral(MELOVA_BUILD_DIR "/data/") + QString::fromLatin1(desktopEntryName()) + ".metainfo.xml";
    const ProcessResult meta = run("appstreamcli", {"validate", "--no-net", metainfo});
    QStringList validatorProblems;
    for (const QString& line : meta.output.split('\n'))
        if (line.startsWith("E:") || line.startsWith("W:")) validatorProblems << line;
    const bool onlyNoHomepage = !fixtures::readBytes(metainfo).contains("<url type=\"homepage\">") &&
                                validatorProblems.size() == 1 && validatorProblems[0].contains("url-homepage-missing");
    QStringList problems;
    for (const QString& line : lint.output.split('\n'))
        if ((line.startsWith("E:") || line.startsWith("W:")) &&
            !(onlyNoHomepage && line.contains("appstream-metadata-validation-failed")))
            problems << line;
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(lint.output) << qPrintable(meta.output);
    EXPECT_FALSE(lint.output.contains("lintian: fatal")) << qPrintable(lint.output);
}

// The installed program started as a user would, with the window system it finds offscreen.
std::unique_ptr<QProcess> startProgram(const QString& program) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("SDL_AUDIODRIVER", "dummy");
    e.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");  // not the real desktop's bus
    p->setProcessEnvironment(e);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(program, {});
    p->waitForStarted(30000);
    return p;
}

// True when the process holds `file` open (Linux: one of its descriptors names it).
bool holdsOpen(qint64 pid, const QString& file) {
    const QString target = QFileInfo(file).canonicalFilePath();
    if (target.isEmpty()) return false;
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::Files | QDir::System);
    while (fds.hasNext())
        if (QFileInfo(fds.next()).symLinkTarget() == target) return true;
    return false;
}

// Waits until the program has the library open, then ends it.
bool opensAndEnds(QProcess& p, const QString& library) {
    const bool opened =
        waitUntil([&] { return holdsOpen(p.processId(), library) || p.state() == QProcess::NotRunning; }, 60000);
    const bool running = p.state() == QProcess::Running;
    p.kill();
    p.waitForFinished(30000);
    return opened && running;
}

// The first start makes the user's file from the template; a second start keeps it with
// what the user registered meanwhile; the template stays as it was.
TEST_F(Installed, FirstStartMakesTheUsersFileAndTheSecondKeepsIt) {
    TemporaryUserEnv env;
    const QString user = env.dataHome() + "/melova/data.mdb";
    const QByteArray templateBytes = fixtures::readBytes(at("share/melova/template.mdb"));
    const QString password = library::passwordSetting();

    auto first = startProgram(at("bin/melova"));
    ASSERT_TRUE(opensAndEnds(*first, user)) << qPrintable(QString::fromLocal8Bit(first->readAll()));
    {
        auto db = library::LibraryDb::open(user, password);
        EXPECT_EQ(db->integrityCheck(), "ok");
        db->execute(library::Stmt::folderins, {"kept", "/music/kept/"});
    }

    auto second = startProgram(at("bin/melova"));
    ASSERT_TRUE(opensAndEnds(*second, user)) << qPrintable(QString::fromLocal8Bit(second->readAll()));
    auto db = library::LibraryDb::open(user, password);
    library::Cursor folders = db->openRecordset(library::Stmt::foldersel);
    ASSERT_FALSE(folders.eof());
    EXPECT_EQ(folders.fields(0), "kept");
    EXPECT_EQ(fixtures::readBytes(at("share/melova/template.mdb")), templateBytes);
}

// A start without its template says which files it means, on the terminal as well.
TEST_F(Installed, MissingTemplateIsNamed) {
    TemporaryUserEnv env;
    QTemporaryDir copy;
    ASSERT_TRUE(QDir().mkpath(copy.filePath("bin")));
    ASSERT_TRUE(QFile::copy(at("bin/melova"), copy.filePath("bin/melova")));
    auto program = startProgram(copy.filePath("bin/melova"));
    QProcess& p = *program;
    QString seen;
    const QString missing = QDir::toNativeSeparators(copy.filePath("share/melova/template.mdb"));
    const bool named = waitUntil(
        [&] {
            seen += QString::fromLocal8Bit(p.readAll());
            return seen.contains(missing) || p.state() == QProcess::NotRunning;
        },
        60000);
    p.kill();
    p.waitForFinished(30000);
    EXPECT_TRUE(named && seen.contains(missing)) << qPrintable(seen);
    EXPECT_TRUE(seen.contains(env.dataHome() + "/melova/data.mdb")) << qPrintable(seen);
    EXPECT_FALSE(QFileInfo::exists(env.dataHome() + "/melova/data.mdb"));
}

// Installed with the prefix ~/.local, the install's folder share/melova is also the user's
// ($XDG_DATA_HOME/melova): installing writes no data.mdb there, however often. A package made
// from the same build in between (cpack installs into a staging folder) changes nothing of what
// the uninstall removes: exactly what was installed under the prefix, leaving the user's list
// as it was; a second uninstall finds nothing and says so. Runs alone, as the package tests.
TEST(InstallAndUninstall, RemovesTheUsersInstallAfterAPackageAndNeverTheList) {
    QTemporaryDir prefix, records, packageOut;
    const QString list = prefix.filePath("share/melova/data.mdb");
    const QString password = library::passwordSetting();
    const ManifestLock lock;
    const ProcessResult first = installInto(prefix.path(), records.path());
    ASSERT_EQ(first.exitCode, 0) << qPrintable(first.output);
    {  // the user's first start, with the data folder the prefix's share/
        TemporaryUserEnv env;
        env.set("XDG_DATA_HOME", prefix.filePath("share"));
        auto program = startProgram(prefix.filePath("bin/melova"));
        ASSERT_TRUE(opensAndEnds(*program, list)) << qPrintable(QString::fromLocal8Bit(program->readAll()));
    }
    library::LibraryDb::open(list, password)->execute(library::Stmt::folderins, {"mine", "/music/mine/"});
    const QByteArray before = fixtures::readBytes(list);

    const ProcessResult again = installInto(prefix.path(), records.path());  // an upgrade over it
    ASSERT_EQ(again.exitCode, 0) << qPrintable(again.output);
    EXPECT_EQ(fixtures::readBytes(list), before);
    QStringList installed;
    for (QDirIterator it(prefix.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString f = it.next(); f != list) installed << f;
    ASSERT_TRUE(installed.contains(prefix.filePath("bin/melova"))) << qPrintable(installed.join('\n'));
    EXPECT_TRUE(QFileInfo(prefix.filePath("share/melova/template.mdb")).isFile());
    {  // another user's first start gets a fresh list, not this one's
        TemporaryUserEnv env;
        const QString fresh = env.dataHome() + "/melova/data.mdb";
        auto program = startProgram(prefix.filePath("bin/melova"));
        ASSERT_TRUE(opensAndEnds(*program, fresh)) << qPrintable(QString::fromLocal8Bit(program->readAll()));
        EXPECT_TRUE(library::LibraryDb::open(fresh, password)->openRecordset(library::Stmt::foldersel).eof());
    }

    const ProcessResult package =
        run(QStringLiteral(MELOVA_CPACK_COMMAND),
            {"-G", "DEB", "-B", packageOut.path(), "--config", QStringLiteral(MELOVA_BUILD_DIR "/CPackConfig.cmake")},
            records.path());
    ASSERT_EQ(package.exitCode, 0) << qPrintable(package.output);
    QStringList staged;
    for (QDirIterator it(packageOut.path() + "/_CPack_Packages", QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        staged << it.next();
    ASSERT_FALSE(staged.filter("/usr/bin/melova").isEmpty()) << qPrintable(package.output);

    const ProcessResult removed = uninstall(records.path());
    ASSERT_EQ(removed.exitCode, 0) << qPrintable(removed.output);
    for (const QString& file : installed) EXPECT_FALSE(QFileInfo::exists(file)) << qPrintable(file);
    for (const QString& file : staged) EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
    EXPECT_EQ(fixtures::readBytes(list), before);
    EXPECT_EQ(QDir(prefix.filePath("share/melova")).entryList(QDir::Files | QDir::Hidden), QStringList{"data.mdb"});

    const ProcessResult twice = uninstall(records.path());
    EXPECT_NE(twice.exitCode, 0) << qPrintable(twice.output);
    EXPECT_TRUE(twice.output.contains("Nothing to uninstall")) << qPrintable(twice.output);
    EXPECT_EQ(fixtures::readBytes(list), before);
}

// The uninstall script handed records it must not follow whole: a file outside the prefix, by
// name or through a linked folder, or one a Debian package owns (dpkg-query stood in for: it
// owns share/packaged), stops it before anything is removed; a data.mdb stays; an install no
// longer there is said to be missing.
struct RecordCase {
    const char* name;
    QStringList lines;  // after the prefix line; PREFIX and OUTSIDE stand for the two folders
    bool succeeds;
    const char* says;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class UninstallRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(UninstallRecord, RemovesOnlyWhatLiesInsideThePrefix) {
    const RecordCase& c = GetParam();
    QTemporaryDir prefixDir, outsideDir, records, bin;
    const QString prefix = prefixDir.path(), outside = outsideDir.path();
    const QStringList ours = {prefix + "/bin/melova", prefix + "/share/melova/data.mdb"};
    const QString victim = outside + "/victim", packaged = prefix + "/share/packaged";
    for (const QString& f : ours + QStringList{victim, packaged}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(f).absolutePath()));
        fixtures::writeBytes(f, "x");
    }
    ASSERT_TRUE(QFile::link(outside, prefix + "/share/linked"));
    QString text = prefix + "\n";
    for (QString line : c.lines) text += line.replace("PREFIX", prefix).replace("OUTSIDE", outside) + "\n";
    fixtures::writeBytes(records.filePath("one.txt"), text.toUtf8());
    fixtures::writeBytes(bin.filePath("dpkg-query"),
                         "#!/bin/sh\ncase \"$2\" in */share/packaged) echo \"melova: $2\"; exit 0;; esac\nexit 1\n");
    QFile::setPermissions(bin.filePath("dpkg-query"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin.path() + ":" + env.value("PATH"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(MELOVA_CMAKE_COMMAND),
            {"-DRECORDS=" + records.path(), "-P", QStringLiteral(MELOVA_SOURCE_DIR "/cmake/uninstall.cmake")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const ProcessResult r{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                          QString::fromLocal8Bit(p.readAll())};
    EXPECT_EQ(r.exitCode == 0, c.succeeds) << qPrintable(r.output);
    EXPECT_TRUE(r.output.simplified().contains(QLatin1String(c.says))) << qPrintable(r.output);  // lines wrapped
    for (const QString& kept : {victim, packaged, ours[1]})
        EXPECT_EQ(fixtures::readBytes(kept), "x") << qPrintable(kept);
    EXPECT_EQ(QFileInfo::exists(ours[0]), !c.succeeds);
}

INSTANTIATE_TEST_SUITE_P(
    Records, UninstallRecord,
    ::testing::Values(
        RecordCase{"data_mdb_stays", {"PREFIX/bin/melova", "PREFIX/share/melova/data.mdb"}, true, "Kept"},
        RecordCase{"outside_by_name", {"PREFIX/bin/melova", "OUTSIDE/victim"}, false, "Refused"},
        RecordCase{"outside_by_dots", {"PREFIX/bin/melova", "PREFIX/../victim"}, false, "Refused"},
        RecordCase{"outside_by_a_link", {"PREFIX/bin/melova", "PREFIX/share/linked/victim"}, false, "through a link"},
        RecordCase{"relative", {"PREFIX/bin/melova", "victim"}, false, "Refused"},
        RecordCase{"a_packages_file",
                   {"PREFIX/bin/melova", "PREFIX/share/packaged"},
                   false,
                   "belongs to the Debian package melova"},
        RecordCase{"nothing_there", {"PREFIX/bin/gone", "PREFIX/share/gone"}, false, "not there"}),
    [](const ::testing::TestParamInfo<RecordCase>& p) { return std::string(p.param.name); });

}  // namespace
