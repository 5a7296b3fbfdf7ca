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
using Box = desktop::PlayerControls::Box;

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
    std::map<Button, bool> leadsNowhere;  // next or previous at an end of the list
    std::map<Box, bool> checked, boxDisabled;
    int raised = 0;
    bool seekable = true;
    Status state = Status::Stopped;
    Track heard;
    qint64 position = 0;
    QStringList log;  // "press Next", "seek 1500"

    bool isEnabled(Button b) const override {
        auto it = enabled.find(b);
        return it != enabled.end() && it->second;
    }
    void press(Button b) override {
        log << QStringLiteral("press %1").arg(name(b));
        if (b == Button::Stop) {  // as the window: the stopped set, nothing heard
            enableOnly({Button::Play});
            state = Status::Stopped;
        }
    }
    bool wouldStart(Button b) const override { return isEnabled(b) && !leadsNowhere.count(b); }
    bool isChecked(Box b) const override { return checked.count(b) && checked.at(b); }
    bool isEnabled(Box b) const override { return !boxDisabled.count(b); }
    void setChecked(Box b, bool on) override {
        log << QStringLiteral("%1 %2").arg(b == Box::Shuffle ? "shuffle" : "repeat", on ? "on" : "off");
        checked[b] = on;
    }
    void raise() override { ++raised; }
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

    QString playerctl(const QStringList& args, int* exitCode = nullptr) {
        return playerctlOn(bus.address(), args, exitCode);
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

// The list ran out (or held nothing): the window shows the playing set and nothing is heard.
// What the window offers then is ■ then ▶, and the bus offers the same.
TEST_F(Mpris, WithNothingHeardInThePlayingSetPlayStartsANewList) {
    const struct {
        QStringList command;  // playerctl's
        bool atTheEnd;        // next leads nowhere (path order, after the last track)
        const char* expected;
    } cases[] = {
        {{"play"}, true, "press Stop, press Play"},
        {{"play-pause"}, true, "press Stop, press Play"},
        {{"stop"}, true, "press Stop"},
        {{"pause"}, true, ""},  // nothing heard to pause
        {{"next"}, true, ""},
        {{"next"}, false, "press Next"},  // shuffle or repeat: next starts a track
        {{"previous"}, true, "press Previous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.command.join(' ')));
        window.state = Status::Stopped;
        window.enableOnly(kPlayingSet);
        window.leadsNowhere.clear();
        if (c.atTheEnd) window.leadsNowhere[Button::Next] = true;
        window.log.clear();
        playerctl(c.command);
        EXPECT_EQ(window.log.join(", ").toStdString(), c.expected);
        EXPECT_EQ(playerctl({"status"}).toStdString(), window.state == Status::Stopped ? "Stopped" : "Playing");
    }
    // PlayPause as media-key daemons call it: never "Paused" with nothing paused.
    window.state = Status::Stopped;
    window.enableOnly(kPlayingSet);
    window.log.clear();
    call("PlayPause", {});
    EXPECT_EQ(window.log.join(", ").toStdString(), "press Stop, press Play");
}

// While a list is being built the window offers ■ alone, which calls the build off: a media
// key's play-pause must not call it off and start another.
TEST_F(Mpris, WhileAListIsBuiltOnlyStopIsOffered) {
    const struct {
        const char* method;
        const char* expected;
    } cases[] = {{"Play", ""}, {"PlayPause", ""}, {"Pause", ""}, {"Next", ""}, {"Stop", "press Stop"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        window.state = Status::Stopped;
        window.enableOnly({Button::Stop});
        EXPECT_EQ(player("CanPlay").toBool(), false);
        window.log.clear();
        call(c.method, {});
        EXPECT_EQ(window.log.join(", ").toStdString(), c.expected);
    }
}

TEST_F(Mpris, LoopStatusAndShuffleAreTheCheckBoxes) {
    const struct {
        QStringList command;
        const char* pressed;  // what reaches the window
        const char* loop;     // then read back
        const char* shuffle;
    } cases[] = {
        {{"loop", "Track"}, "repeat on", "Track", "Off"},
        {{"loop", "Playlist"}, "", "Track", "Off"},  // no loop of the whole list
        {{"loop", "None"}, "repeat off", "None", "Off"},
        {{"shuffle", "On"}, "shuffle on", "None", "On"},
        {{"shuffle", "Toggle"}, "shuffle off", "None", "Off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.command.join(' ')));
        window.log.clear();
        playerctl(c.command);
        EXPECT_EQ(window.log.join(", ").toStdString(), c.pressed);
        EXPECT_EQ(playerctl({"loop"}).toStdString(), c.loop);
        EXPECT_EQ(playerctl({"shuffle"}).toStdString(), c.shuffle);
    }
    // A box the window does not let the user tick is not ticked from the bus either.
    window.boxDisabled[Box::Repeat] = true;
    window.log.clear();
    playerctl({"loop", "Track"});
    EXPECT_EQ(window.log, QStringList());
    EXPECT_EQ(playerctl({"loop"}).toStdString(), "None");
}

TEST_F(Mpris, RaiseRaisesTheWindow) {
    EXPECT_EQ(property("org.mpris.MediaPlayer2", "CanRaise").toBool(), true);
    QDBusMessage m = QDBusMessage::createMethodCall(MprisService::kBusName, MprisService::kObjectPath,
                                                    "org.mpris.MediaPlayer2", "Raise");
    QDBusPendingCall c = client().asyncCall(m);
    ASSERT_TRUE(waitUntil([&] { return c.isFinished(); }, 30000));
    EXPECT_EQ(window.raised, 1);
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
    const std::initializer_list<Button> none = {};
    const std::initializer_list<Button> allButPlay = kPlayingSet;
    const std::initializer_list<Button> allButPlayAndStop = {Button::Previous, Button::Next, Button::Pause};
    const struct {
        const char* property;
        Status state;
        std::initializer_list<Button> enabled;
        bool atAnEnd;  // next and previous would start nothing
        bool expected;
    } cases[] = {
        {"CanGoNext", Status::Playing, {Button::Next}, false, true},
        {"CanGoNext", Status::Playing, {Button::Previous, Button::Pause, Button::Stop}, false, false},
        {"CanGoNext", Status::Playing, kPlayingSet, true, false},  // the last track in path order
        {"CanGoPrevious", Status::Playing, {Button::Previous}, false, true},
        {"CanGoPrevious", Status::Playing, {Button::Next, Button::Pause, Button::Stop}, false, false},
        {"CanGoPrevious", Status::Playing, kPlayingSet, true, false},
        {"CanPlay", Status::Stopped, kIdleSet, false, true},
        {"CanPlay", Status::Paused, kIdleSet, false, true},
        // While it plays, play is a no-op that clients may still offer.
        {"CanPlay", Status::Playing, kPlayingSet, false, true},
        // The playing set with nothing heard (the list ran out): ■ then ▶ is what is offered.
        {"CanPlay", Status::Stopped, allButPlay, true, true},
        {"CanPlay", Status::Stopped, allButPlayAndStop, false, false},
        {"CanPlay", Status::Stopped, none, false, false},  // the registration dialog is open
        {"CanPause", Status::Playing, kPlayingSet, false, true},
        {"CanPause", Status::Paused, kIdleSet, false, true},  // play and pause make one control
        {"CanPause", Status::Playing, allButPlayAndStop, false, true},
        {"CanPause", Status::Playing, {Button::Stop}, false, false},
        {"CanPause", Status::Stopped, allButPlay, false, false},  // nothing heard to pause
        {"CanPause", Status::Stopped, kIdleSet, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " case " + std::to_string(&c - cases));
        window.state = c.state;
        window.enableOnly(c.enabled);
        window.leadsNowhere.clear();
        if (c.atAnEnd) window.leadsNowhere = {{Button::Next, true}, {Button::Previous, true}};
        EXPECT_EQ(player(c.property).toBool(), c.expected);
    }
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
