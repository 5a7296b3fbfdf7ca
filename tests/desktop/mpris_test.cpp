// The media controls on a private session bus, driven and read by playerctl as a desktop
// would, against a stand-in for the window whose buttons the test enables and disables.
#include "desktop/mpris.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>
#include <QUuid>
#include <iostream>
#include <map>

#include "desktop/private_bus.h"
#include "support/wait.h"

namespace {

using desktop::MprisService;
using Button = desktop::PlayerControls::Button;
using Status = desktop::PlayerControls::Status;

const char* name(Button b) {
    switch (b) {
        case Button::Previous:
            return "Previous";
        case Button::Play:
            return "Play";
        case Button::Next:
            return "Next";
        case Button::Pause:
            return "Pause";
        case Button::Stop:
            return "Stop";
    }
    return "?";
}

// The window as the service sees it: buttons the test sets, and a log of what was pressed.
class FakeWindow : public desktop::PlayerControls {
public:
    std::map<Button, bool> enabled;
    bool seekable = true;
    Status state = Status::Stopped;
    Track heard;
    qint64 position = 0;
    QStringList log;  // "press Next", "seek 1500"

    bool isEnabled(Button b) const override {
        auto it = enabled.find(b);
        return it != enabled.end() && it->second;
    }
    void press(Button b) override { log << QStringLiteral("press %1").arg(name(b)); }
    bool canSeek() const override { return seekable; }
    void seek(qint64 ms) override { log << QStringLiteral("seek %1").arg(ms); }
    Status status() const override { return state; }
    Track track() const override { return heard; }
    qint64 positionMs() const override { return position; }

    void enableOnly(std::initializer_list<Button> buttons) {
        for (Button b : {Button::Previous, Button::Play, Button::Next, Button::Pause, Button::Stop}) enabled[b] = false;
        for (Button b : buttons) enabled[b] = true;
    }
};

// Hears the service's announcements on a connection of its own.
class Listener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;
public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == "org.mpris.MediaPlayer2.Player") changes << changed;
    }
    void seeked(qlonglong position) { seeks << position; }
};

class Mpris : public ::testing::Test {
protected:
    PrivateBus bus;
    FakeWindow window;
    std::unique_ptr<MprisService> service;
    QString serviceConnection = QUuid::createUuid().toString();
    QString clientConnection = QUuid::createUuid().toString();

    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        window.enableOnly({Button::Play});
        service = std::make_unique<MprisService>(window, QStringLiteral("io.github.melova.Melova"));
        ASSERT_TRUE(service->publish(QDBusConnection::connectToBus(bus.address(), serviceConnection)));
    }
    void TearDown() override {
        service.reset();
        QDBusConnection::disconnectFromBus(serviceConnection);
        QDBusConnection::disconnectFromBus(clientConnection);
    }
    QDBusConnection client() { return QDBusConnection::connectToBus(bus.address(), clientConnection); }

    // playerctl against the private bus; its standard output, trimmed. The event loop runs
    // meanwhile, so the service answers.
    QString playerctl(const QStringList& args, int* exitCode = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        p.setProcessEnvironment(env);
        p.start("playerctl", QStringList{"--player=melova"} + args);
        EXPECT_TRUE(p.waitForStarted(30000)) << "playerctl: " << qPrintable(p.errorString());
        EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
        if (exitCode) *exitCode = p.exitCode();
        const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        if (!err.isEmpty())
            std::cerr << "playerctl " << args.join(' ').toStdString() << ": " << err.toStdString() << "\n";
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    QVariant property(const char* iface, const char* prop) {
        QDBusMessage get = QDBusMessage::createMethodCall(MprisService::kBusName, MprisService::kObjectPath,
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QString::fromLatin1(iface) << QString::fromLatin1(prop);
        QDBusPendingCall call = client().asyncCall(get);
        waitUntil([&] { return call.isFinished(); }, 30000);
        QDBusReply<QDBusVariant> reply = call.reply();
        return reply.isValid() ? reply.value().variant() : QVariant();
    }
    QVariant player(const char* prop) { return property("org.mpris.MediaPlayer2.Player", prop); }
    void call(const char* method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(MprisService::kBusName, MprisService::kObjectPath,
                                                        "org.mpris.MediaPlayer2.Player", method);
        m.setArguments(args);
        QDBusPendingCall c = client().asyncCall(m);
        waitUntil([&] { return c.isFinished(); }, 30000);
        EXPECT_FALSE(c.isError()) << method << ": " << qPrintable(c.error().message());
    }
    void playing(const QString& path, qint64 lengthMs, quint64 id, qint64 positionMs) {
        window.heard = {path, lengthMs, id};
        window.position = positionMs;
    }
};

// The window's button sets: stopped and paused show only play (which also resumes);
// playing shows the other four.
const std::initializer_list<Button> kIdleSet = {Button::Play};
const std::initializer_list<Button> kPlayingSet = {Button::Previous, Button::Next, Button::Pause, Button::Stop};

TEST_F(Mpris, EachCommandPressesItsButtonOnlyWhileEnabled) {
    const struct {
        const char* command;  // playerctl's
        const char* method;   // the bus method it calls
        Status state;
        Button button;  // the one button the command stands for in that state
    } cases[] = {
        {"play", "Play", Status::Stopped, Button::Play},
        {"play", "Play", Status::Paused, Button::Play},
        {"pause", "Pause", Status::Playing, Button::Pause},
        {"play-pause", "PlayPause", Status::Playing, Button::Pause},
        {"play-pause", "PlayPause", Status::Paused, Button::Play},
        {"play-pause", "PlayPause", Status::Stopped, Button::Play},
        {"next", "Next", Status::Playing, Button::Next},
        {"previous", "Previous", Status::Playing, Button::Previous},
        {"stop", "Stop", Status::Playing, Button::Stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " pressing " + name(c.button));
        window.state = c.state;
        window.enableOnly(c.state == Status::Playing ? kPlayingSet : kIdleSet);
        window.log.clear();
        playerctl({c.command});
        EXPECT_EQ(window.log.join(", ").toStdString(), QStringLiteral("press %1").arg(name(c.button)).toStdString());

        // The same with that button disabled: nothing, whether playerctl or the bus asks.
        window.enabled[c.button] = false;
        window.log.clear();
        playerctl({c.command});
        call(c.method, {});
        EXPECT_EQ(window.log.join(", ").toStdString(), "");
    }
}

// Commands that stand for no button of the state the window is in do nothing.
TEST_F(Mpris, CommandsWithoutTheirButtonDoNothing) {
    const struct {
        const char* method;
        Status state;
    } cases[] = {{"Play", Status::Playing}, {"Pause", Status::Paused},    {"Pause", Status::Stopped},
                 {"Next", Status::Stopped}, {"Previous", Status::Paused}, {"Stop", Status::Paused}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        window.state = c.state;
        window.enableOnly(c.state == Status::Playing ? kPlayingSet : kIdleSet);
        window.log.clear();
        call(c.method, {});
        EXPECT_EQ(window.log.join(", ").toStdString(), "");
    }
}

TEST_F(Mpris, SeekingActsAsTheSliderWould) {
    playing("/music/a.wav", 60000, 7, 10000);
    const QString id = MprisService::trackPath(window.heard);
    const struct {
        QStringList args;
        QString expected;  // what reaches the window; empty: nothing
    } cases[] = {
        {{"position", "5+"}, "seek 15000"},
        {{"position", "3-"}, "seek 7000"},
        {{"position", "20-"}, "seek 0"},       // not before the start
        {{"position", "12.5"}, "seek 12500"},  // SetPosition on the track heard
        {{"position", "55+"}, "press Next"},   // past the end: the next track
        {{"position", "61"}, ""},              // SetPosition past the end is ignored
    };
    window.enableOnly({Button::Next, Button::Pause, Button::Stop, Button::Previous});
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        window.log.clear();
        playerctl(c.args);
        EXPECT_EQ(window.log.join(", "), c.expected);
    }

    // A request for another track than the one heard is stale.
    window.log.clear();
    call("SetPosition", {QVariant::fromValue(QDBusObjectPath("/io/github/melova/track/6")), qlonglong(1000000)});
    EXPECT_EQ(window.log, QStringList());
    call("SetPosition", {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(2000000)});
    EXPECT_EQ(window.log, QStringList{"seek 2000"});

    // While the slider would not seek, neither request does anything.
    window.seekable = false;
    window.log.clear();
    playerctl({"position", "5+"});
    call("SetPosition", {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(2000000)});
    EXPECT_EQ(window.log, QStringList());
    EXPECT_EQ(player("CanSeek").toBool(), false);
}

TEST_F(Mpris, StatusMetadataAndPositionFollowWhatIsHeard) {
    EXPECT_EQ(playerctl({"status"}).toStdString(), "Stopped");
    EXPECT_EQ(player("Metadata").value<QDBusArgument>().currentType(), QDBusArgument::MapType);

    playing("/music/夏の 曲 #1.wav", 185500, 42, 61250);
    window.state = Status::Playing;
    EXPECT_EQ(playerctl({"status"}).toStdString(), "Playing");
    EXPECT_EQ(playerctl({"metadata", "--format", "{{mpris:trackid}}|{{xesam:url}}|{{xesam:title}}|{{mpris:length}}"})
                  .toStdString(),
              "'/io/github/melova/track/42'|file:///music/%E5%A4%8F%E3%81%AE%20%E6%9B%B2%20%231.wav|夏の 曲 #1.wav|"
              "185500000");
    EXPECT_EQ(player("Position").toLongLong(), 61250000);

    window.state = Status::Paused;  // playerctl reckons on from its last reading only while playing
    EXPECT_EQ(playerctl({"status"}).toStdString(), "Paused");
    EXPECT_EQ(playerctl({"position"}).toStdString(), "61.250000");
}

TEST_F(Mpris, CapabilitiesFollowTheButtons) {
    const struct {
        const char* property;
        Button button;
    } cases[] = {{"CanGoNext", Button::Next},
                 {"CanGoPrevious", Button::Previous},
                 {"CanPlay", Button::Play},
                 {"CanPause", Button::Pause}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        window.enableOnly({c.button});
        EXPECT_EQ(player(c.property).toBool(), true);
        window.enableOnly({Button::Previous, Button::Play, Button::Next, Button::Pause, Button::Stop});
        window.enabled[c.button] = false;
        EXPECT_EQ(player(c.property).toBool(), false);
    }
    // Play and pause make one control: a playing window can still "play", a paused one "pause".
    window.state = Status::Playing;
    window.enableOnly(kPlayingSet);
    EXPECT_EQ(player("CanPlay").toBool(), true);
    window.state = Status::Paused;
    window.enableOnly(kIdleSet);
    EXPECT_EQ(player("CanPause").toBool(), true);
    window.state = Status::Stopped;
    EXPECT_EQ(player("CanPause").toBool(), false);
    EXPECT_EQ(player("CanControl").toBool(), true);
    EXPECT_EQ(property("org.mpris.MediaPlayer2", "Identity").toString(), "Melova");
    EXPECT_EQ(property("org.mpris.MediaPlayer2", "DesktopEntry").toString(), "io.github.melova.Melova");
}

TEST_F(Mpris, ChangesAndSeeksAreAnnounced) {
    Listener listener;
    QDBusConnection c = client();
    ASSERT_TRUE(c.connect(MprisService::kBusName, MprisService::kObjectPath, "org.freedesktop.DBus.Properties",
                          "PropertiesChanged", &listener, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    ASSERT_TRUE(c.connect(MprisService::kBusName, MprisService::kObjectPath, "org.mpris.MediaPlayer2.Player", "Seeked",
                          &listener, SLOT(seeked(qlonglong))));
    player("CanPlay");  // the matches are in place once a round trip has passed

    // Pressing play: the buttons, the status and the track change together.
    window.enableOnly({Button::Previous, Button::Next, Button::Pause, Button::Stop});
    window.state = Status::Playing;
    playing("/music/a.wav", 1000, 1, 0);
    service->changed();
    ASSERT_TRUE(waitUntil([&] { return !listener.changes.isEmpty(); }, 30000));
    const QVariantMap first = listener.changes.takeFirst();
    EXPECT_EQ(QStringList(first.keys()).join(' ').toStdString(),
              "CanGoNext CanGoPrevious CanPause Metadata PlaybackStatus");  // CanPlay stays true
    EXPECT_EQ(first.value("PlaybackStatus").toString(), "Playing");
    EXPECT_EQ(first.value("CanPause").toBool(), true);

    // Only what differs is announced; nothing when nothing does.
    service->changed();
    playing("/music/b.wav", 1000, 2, 0);
    service->changed();
    ASSERT_TRUE(waitUntil([&] { return !listener.changes.isEmpty(); }, 30000));
    EXPECT_EQ(QStringList(listener.changes.takeFirst().keys()).join(' ').toStdString(), "Metadata");

    // Paused: the window shows only play, which resumes.
    window.state = Status::Paused;
    window.enableOnly(kIdleSet);
    service->changed();
    ASSERT_TRUE(waitUntil([&] { return !listener.changes.isEmpty(); }, 30000));
    const QVariantMap paused = listener.changes.takeFirst();
    EXPECT_EQ(QStringList(paused.keys()).join(' ').toStdString(), "CanGoNext CanGoPrevious PlaybackStatus");
    EXPECT_EQ(paused.value("PlaybackStatus").toString(), "Paused");

    service->seeked(2500);
    ASSERT_TRUE(waitUntil([&] { return !listener.seeks.isEmpty(); }, 30000));
    EXPECT_EQ(listener.seeks, QList<qlonglong>{2500000});
    player("CanPlay");
    EXPECT_TRUE(listener.changes.isEmpty()) << "the repeated changed() said nothing";
}

TEST_F(Mpris, SecondCopyTakesAnInstanceName) {
    FakeWindow other;
    MprisService second(other, "x");
    const QString conn = QUuid::createUuid().toString();
    ASSERT_TRUE(second.publish(QDBusConnection::connectToBus(bus.address(), conn)));
    EXPECT_EQ(second.busName(),
              QStringLiteral("org.mpris.MediaPlayer2.melova.instance%1").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(service->busName(), MprisService::kBusName);
    QDBusConnection::disconnectFromBus(conn);
}

}  // namespace

#include "mpris_test.moc"
