// The install into a temporary prefix, as `cmake --install build --prefix DIR` makes it, and
// the installed program's first start.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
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

ProcessResult run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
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

class Installed : public ::testing::Test {
protected:
    static QTemporaryDir* prefix;
    static ProcessResult install;
    static void SetUpTestSuite() {
        prefix = new QTemporaryDir;
        install = run(QStringLiteral(MELOVA_CMAKE_COMMAND),
                      {"--install", QStringLiteral(MELOVA_BUILD_DIR), "--prefix", prefix->path()});
    }
    static void TearDownTestSuite() {
        delete prefix;
        prefix = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install.exitCode, 0) << qPrintable(install.output); }
    static QString at(const QString& relative) { return prefix->filePath(relative); }
    static QString id() { return QString::fromLatin1(desktopEntryName()); }
};
QTemporaryDir* Installed::prefix = nullptr;
ProcessResult Installed::install;

TEST_F(Installed, FilesAreWhereTheDesktopLooks) {
    const QStringList expected = {
        "bin/melova",
        "share/melova/data.mdb",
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
    EXPECT_EQ(all.filter("data.mdb").size(), 1) << qPrintable(all.join(' '));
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
    auto db = library::LibraryDb::open(at("share/melova/data.mdb"), library::passwordSetting());
    EXPECT_EQ(db->integrityCheck(), "ok");
    EXPECT_TRUE(db->openRecordset(library::Stmt::foldersel).eof());
}

// Installed with the prefix ~/.local, the template's place is the user's own list: installing
// again leaves it as the user made it.
TEST_F(Installed, InstallingAgainKeepsAListInTheTemplatesPlace) {
    const QString list = at("share/melova/data.mdb");
    {
        auto db = library::LibraryDb::open(list, library::passwordSetting());
        db->execute(library::Stmt::folderins, {"mine", "/music/mine/"});
    }
    const QByteArray before = fixtures::readBytes(list);
    const ProcessResult again = run(QStringLiteral(MELOVA_CMAKE_COMMAND),
                                    {"--install", QStringLiteral(MELOVA_BUILD_DIR), "--prefix", prefix->path()});
    ASSERT_EQ(again.exitCode, 0) << qPrintable(again.output);
    EXPECT_EQ(fixtures::readBytes(list), before);
    EXPECT_TRUE(QFileInfo(at("bin/melova")).isFile());
}

// The Debian package: its dependencies come from the libraries the program links, plus what it
// loads at run time; it has no maintainer scripts, so installing or removing it touches nothing
// of the users'.
TEST(Package, DependenciesAndNoScripts) {
    QTemporaryDir out;
    const ProcessResult made =
        run(QStringLiteral(MELOVA_CPACK_COMMAND),
            {"-G", "DEB", "-B", out.path(), "--config", QStringLiteral(MELOVA_BUILD_DIR "/CPackConfig.cmake")});
    ASSERT_EQ(made.exitCode, 0) << qPrintable(made.output);
    const QStringList debs = QDir(out.path()).entryList({"melova_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << qPrintable(made.output);
    const QString deb = out.filePath(debs.first());

    const ProcessResult depends = run("dpkg-deb", {"--field", deb, "Depends"});
    // Library packages by their stem: the soname part differs between releases (libsqlcipher0, 1).
    for (const char* package : {"libqt6widgets6", "libqt6dbus6", "libsqlcipher", "libsndfile1", "libsdl2-2.0-0",
                                "qt6-qpa-plugins", "qt6-translations-l10n", "fonts-ipafont-gothic"})
        EXPECT_TRUE(depends.output.contains(QLatin1String(package))) << package << ": " << qPrintable(depends.output);

    const ProcessResult control = run("dpkg-deb", {"--info", deb});
    for (const char* script : {"preinst", "postinst", "prerm", "postrm"})
        EXPECT_FALSE(control.output.contains(QLatin1String(script))) << qPrintable(control.output);

    const ProcessResult files = run("dpkg-deb", {"--contents", deb});
    for (const char* path : {"./usr/bin/melova", "./usr/share/melova/data.mdb", "./usr/share/applications/",
                             "./usr/share/metainfo/", "./usr/share/icons/hicolor/48x48/apps/"})
        EXPECT_TRUE(files.output.contains(QLatin1String(path))) << path;
    EXPECT_FALSE(files.output.contains("/home/")) << qPrintable(files.output);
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
    const bool opened = waitUntil(
        [&] { return holdsOpen(p.processId(), library) || p.state() == QProcess::NotRunning; }, 60000);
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
    const QByteArray templateBytes = fixtures::readBytes(at("share/melova/data.mdb"));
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
    EXPECT_EQ(fixtures::readBytes(at("share/melova/data.mdb")), templateBytes);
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
    const QString missing = QDir::toNativeSeparators(copy.filePath("share/melova/data.mdb"));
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

}  // namespace
