#include "app/main_window_controls.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QUuid>
#include <functional>
#include <map>

#include "desktop/mpris.h"
#include "desktop/private_bus.h"
#include "support/wait.h"
#include "support/window_fixture.h"

// What a desktop hears of the window on the bus, in order: "changed <keys>", "seeked <us>".
class BusLog : public QObject {
    Q_OBJECT
public:
    QStringList heard;
public slots:
    void propertiesChanged(const QString&, const QVariantMap& changed, const QStringList&) {
        heard << "changed " + QStringList(changed.keys()).join(' ');
    }
    void seeked(qlonglong position) { heard << QStringLiteral("seeked %1").arg(position); }
};

namespace {

using Button = desktop::PlayerControls::Button;
using Status = desktop::PlayerControls::Status;

class Controls : public ::testing::Test {
protected:
    WindowFixture f;
    WindowControls controls{*f.window};
    QString dir;

    void SetUp() override {
        dir = f.folderWith("m", {"t1.wav", "t2.wav", "t3.wav"});
        f.registerFolder("m", dir);
        f.clickCell(1, 1);
    }
    void press(Button b) {
        controls.press(b);
        f.settle();
    }
    QStringList enabled() const {
        QStringList names;
        for (auto [b, name] : {std::pair{Button::Previous, "previous"},
                               {Button::Play, "play"},
                               {Button::Next, "next"},
                               {Button::Pause, "pause"},
                               {Button::Stop, "stop"}})
            if (controls.isEnabled(b)) names << name;
        return names;
    }
};

TEST_F(Controls, EachActionIsTheWindowsOwnButton) {
    EXPECT_EQ(enabled(), QStringList({"play"}));
    EXPECT_EQ(controls.status(), Status::Stopped);
    EXPECT_TRUE(controls.track().path.isEmpty());

    press(Button::Play);
    EXPECT_EQ(f.player.started, QStringList({dir + "t1.wav"}));
    EXPECT_EQ(enabled(), QStringList({"previous", "next", "pause", "stop"}));
    EXPECT_EQ(controls.status(), Status::Playing);
    const auto first = controls.track();
    EXPECT_EQ(first.path, dir + "t1.wav");
    EXPECT_EQ(first.lengthMs, 10000);

    press(Button::Next);
    EXPECT_EQ(controls.track().path, dir + "t2.wav");
    EXPECT_NE(controls.track().id, first.id);

    press(Button::Pause);
    EXPECT_EQ(controls.status(), Status::Paused);
    EXPECT_EQ(f.ui.pausedMarker->text(), "stop");
    press(Button::Next);  // disabled while paused: nothing happens
    EXPECT_EQ(controls.track().path, dir + "t2.wav");
    press(Button::Play);  // resumes
    EXPECT_EQ(controls.status(), Status::Playing);
    EXPECT_EQ(f.player.started.size(), 2);

    controls.seek(4567);
    f.settle();
    EXPECT_EQ(f.player.log.last(), "play:" + dir + "t2.wav@4500");

    press(Button::Stop);
    EXPECT_EQ(controls.status(), Status::Stopped);
    EXPECT_EQ(enabled(), QStringList({"play"}));
}

// One change of the window (a track heard with the buttons and the status that came with
// it) is one announcement, and a seek is announced after the changes it made.
TEST_F(Controls, TheBusHearsEachChangeOnceAndASeekAfterWhatItChanged) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    const QString serviceName = QUuid::createUuid().toString(), clientName = QUuid::createUuid().toString();
    {
        desktop::MprisService service(controls, QStringLiteral("io.github.melova.Melova"));
        controls.setService(&service);
        ASSERT_TRUE(service.publish(QDBusConnection::connectToBus(bus.address(), serviceName)));
        QDBusConnection client = QDBusConnection::connectToBus(bus.address(), clientName);
        BusLog log;
        const QString path = desktop::MprisService::kObjectPath;
        ASSERT_TRUE(client.connect(service.busName(), path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                   &log, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(client.connect(service.busName(), path, "org.mpris.MediaPlayer2.Player", "Seeked", &log,
                                   SLOT(seeked(qlonglong))));
        // The matches are in place once a call has gone there and back.
        QDBusMessage ping =
            QDBusMessage::createMethodCall(service.busName(), path, "org.freedesktop.DBus.Peer", "Ping");
        client.call(ping);

        press(Button::Play);
        ASSERT_TRUE(waitUntil([&] { return !log.heard.isEmpty(); }));
        press(Button::Pause);
        controls.seek(4000);  // from the pause: playing again, the buttons back, then the seek
        f.settle();
        ASSERT_TRUE(waitUntil([&] { return log.heard.size() >= 4; }));
        // The first track in path order: previous leads nowhere, playing or paused.
        EXPECT_EQ(log.heard, QStringList({"changed CanGoNext CanPause CanSeek Metadata PlaybackStatus",
                                          "changed CanGoNext PlaybackStatus", "changed CanGoNext PlaybackStatus",
                                          "seeked 4000000"}));
        controls.setService(nullptr);
    }
    QDBusConnection::disconnectFromBus(serviceName);
    QDBusConnection::disconnectFromBus(clientName);
}

// The position read right after a seek is where the seek went, before the player has the
// new sound out: two quick "position 10+" of playerctl add 20 s, not 10.
TEST_F(Controls, APositionReadRightAfterASeekIsWhereTheSeekWent) {
    f.player.defaultLength = 60000;
    press(Button::Play);
    f.player.pos = 2000;
    f.player.automatic = false;  // from now on a start is heard only when the test says so
    desktop::MprisService service(controls, QStringLiteral("io.github.melova.Melova"));
    service.seekBy(10'000'000);
    f.settle();
    EXPECT_EQ(f.player.log.last(), "play:" + dir + "t1.wav@12000");
    EXPECT_EQ(controls.positionMs(), 12000);
    service.seekBy(10'000'000);
    f.settle();
    EXPECT_EQ(f.player.log.last(), "play:" + dir + "t1.wav@22000");
    EXPECT_EQ(service.positionUs(), 22'000'000);
    // Once the sound is out the player's own position counts again.
    f.player.hear();
    f.settle();
    EXPECT_EQ(controls.positionMs(), 22000);
    f.player.pos = 30000;
    EXPECT_EQ(controls.positionMs(), 30000);
    // A pause right after a seek reads what the player holds.
    controls.seek(40000);
    f.settle();
    press(Button::Pause);
    EXPECT_EQ(controls.positionMs(), f.player.position());
}

// The window's controls on a private bus, driven with the calls playerctl makes. They are made
// from the test itself: under ThreadSanitizer a process started once the window has built a
// list stops the test.
class OnTheBus : public Controls {
protected:
    PrivateBus bus;
    QString serviceName = QUuid::createUuid().toString(), clientName = QUuid::createUuid().toString();
    std::unique_ptr<desktop::MprisService> service;
    BusLog log;

    void SetUp() override {
        Controls::SetUp();
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        service = std::make_unique<desktop::MprisService>(controls, QStringLiteral("io.github.melova.Melova"));
        controls.setService(service.get());
        ASSERT_TRUE(service->publish(QDBusConnection::connectToBus(bus.address(), serviceName)));
        ASSERT_TRUE(client().connect(service->busName(), desktop::MprisService::kObjectPath,
                                     "org.freedesktop.DBus.Properties", "PropertiesChanged", &log,
                                     SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        property("CanPlay");  // the match is in place once a call has gone there and back
    }
    void TearDown() override {
        controls.setService(nullptr);
        service.reset();
        QDBusConnection::disconnectFromBus(serviceName);
        QDBusConnection::disconnectFromBus(clientName);
    }
    QDBusConnection client() { return QDBusConnection::connectToBus(bus.address(), clientName); }
    // A playerctl command as its bus calls, then whatever it set going in the window (a list
    // built, a track heard). The methods are called whatever the Can* properties say: the
    // service must refuse by itself what it does not offer.
    QString ctl(const QStringList& args) {
        static const std::map<QString, const char*> methods = {{"play", "Play"},   {"play-pause", "PlayPause"},
                                                               {"pause", "Pause"}, {"stop", "Stop"},
                                                               {"next", "Next"},   {"previous", "Previous"}};
        const QString command = args.value(0);
        QString out;
        if (auto it = methods.find(command); it != methods.end())
            callPlayer(it->second);
        else if (command == "status")
            out = property("PlaybackStatus").toString();
        else if (command == "loop" && args.size() > 1)
            set("LoopStatus", args[1]);
        else if (command == "loop")
            out = property("LoopStatus").toString();
        else if (command == "shuffle" && args.size() > 1)
            set("Shuffle", args[1] == "On");
        else if (command == "shuffle")
            out = property("Shuffle").toBool() ? "On" : "Off";
        else
            ADD_FAILURE() << "no such command here: " << command.toStdString();
        f.settle();
        return out;
    }
    void set(const char* name, const QVariant& value) {
        QDBusMessage m = QDBusMessage::createMethodCall(service->busName(), desktop::MprisService::kObjectPath,
                                                        "org.freedesktop.DBus.Properties", "Set");
        m << QStringLiteral("org.mpris.MediaPlayer2.Player") << QString::fromLatin1(name)
          << QVariant::fromValue(QDBusVariant(value));
        QDBusPendingCall c = client().asyncCall(m);
        EXPECT_TRUE(waitUntil([&] { return c.isFinished(); }, 30000));
        EXPECT_FALSE(c.isError()) << qPrintable(c.error().message());
    }
    QVariant property(const char* name, const char* iface = "org.mpris.MediaPlayer2.Player") {
        QDBusMessage get = QDBusMessage::createMethodCall(service->busName(), desktop::MprisService::kObjectPath,
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QString::fromLatin1(iface) << QString::fromLatin1(name);
        QDBusPendingCall call = client().asyncCall(get);
        EXPECT_TRUE(waitUntil([&] { return call.isFinished(); }, 30000));
        QDBusReply<QDBusVariant> reply = call.reply();
        return reply.isValid() ? reply.value().variant() : QVariant();
    }
    void callPlayer(const char* method) {
        QDBusMessage m = QDBusMessage::createMethodCall(service->busName(), desktop::MprisService::kObjectPath,
                                                        "org.mpris.MediaPlayer2.Player", method);
        QDBusPendingCall c = client().asyncCall(m);
        EXPECT_TRUE(waitUntil([&] { return c.isFinished(); }, 30000));
        f.settle();
    }
    // "Playing next previous play pause": the status, then which of the four the bus offers.
    std::string offered() {
        QStringList s{ctl({"status"})};
        for (auto [prop, word] : {std::pair{"CanGoNext", "next"},
                                  {"CanGoPrevious", "previous"},
                                  {"CanPlay", "play"},
                                  {"CanPause", "pause"}})
            if (property(prop).toBool()) s << word;
        return s.join(' ').toStdString();
    }
    QString heard() const { return QFileInfo(controls.track().path).fileName(); }
};

// Through a list to its end and past it, as playerctl and media keys drive it: what the bus
// offers is always what the window would let a user do next.
TEST_F(OnTheBus, AListToItsEndAndBeyond) {
    ctl({"play"});
    EXPECT_EQ(heard(), "t1.wav");
    EXPECT_EQ(offered(), "Playing next play pause");  // nothing before the first track
    ctl({"next"});
    EXPECT_EQ(offered(), "Playing next previous play pause");
    // The last track is lined up behind the heard one: next still leads to it.
    f.player.nearEnd();
    f.settle();
    EXPECT_EQ(offered(), "Playing next previous play pause");
    f.player.end();
    f.settle();
    EXPECT_EQ(heard(), "t3.wav");
    EXPECT_EQ(offered(), "Playing previous play pause");
    ctl({"next"});  // nothing after the last track: refused
    EXPECT_EQ(f.player.started.size(), 3);

    // The list has run out: the playing set with nothing heard.
    const struct {
        const char* how;
        std::function<void()> act;
    } restarts[] = {
        {"Play", [&] { ctl({"play"}); }},
        {"PlayPause, as media-key daemons and playerctl call it", [&] { ctl({"play-pause"}); }},
    };
    for (const auto& r : restarts) {
        SCOPED_TRACE(r.how);
        while (controls.status() != Status::Stopped) f.finish();
        EXPECT_EQ(f.buttonSet(), "playing");
        EXPECT_EQ(offered(), "Stopped previous play");
        const qsizetype before = f.player.started.size();
        r.act();
        EXPECT_EQ(f.player.started.size(), before + 1);
        EXPECT_EQ(heard(), "t1.wav");  // a new list from the marks
        EXPECT_EQ(offered(), "Playing next play pause");
    }
    while (controls.status() != Status::Stopped) f.finish();
    ctl({"stop"});
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_EQ(offered(), "Stopped play");

    // Play with nothing marked: the playing set, an empty list; marked again, play plays.
    f.clickCell(1, 0);
    ctl({"play"});
    EXPECT_EQ(f.buttonSet(), "playing");
    EXPECT_EQ(offered(), "Stopped play");
    f.clickCell(1, 0);
    ctl({"play"});
    EXPECT_EQ(heard(), "t1.wav");
    EXPECT_EQ(offered(), "Playing next play pause");
}

TEST_F(OnTheBus, TheModeBoxesAreLoopStatusAndShuffleBothWays) {
    ctl({"play"});
    ctl({"loop", "Track"});
    EXPECT_TRUE(f.ui.repeatBox->isChecked());
    EXPECT_EQ(offered(), "Playing next previous play pause");  // repeat: previous plays t1 again
    ctl({"shuffle", "On"});
    EXPECT_TRUE(f.ui.shuffleBox->isChecked());
    EXPECT_EQ(ctl({"shuffle"}), "On");

    log.heard.clear();
    f.click(f.ui.repeatBox);
    f.click(f.ui.shuffleBox);
    // Announced, in one change or two.
    EXPECT_TRUE(waitUntil([&] {
        const QString all = log.heard.join(' ');
        return all.contains("LoopStatus") && all.contains("Shuffle");
    }));
    EXPECT_EQ(ctl({"loop"}), "None");
    EXPECT_EQ(ctl({"shuffle"}), "Off");

    // While the registration dialog is open the boxes cannot be ticked, from the bus neither.
    f.click(f.ui.addButton);
    ASSERT_FALSE(f.window->isEnabled());
    ctl({"loop", "Track"});
    EXPECT_FALSE(f.ui.repeatBox->isChecked());
}

TEST_F(OnTheBus, RaiseBringsTheWindowBack) {
    EXPECT_TRUE(property("CanRaise", "org.mpris.MediaPlayer2").toBool());
    f.window->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return f.window->isMinimized(); }));
    QDBusMessage m = QDBusMessage::createMethodCall(service->busName(), desktop::MprisService::kObjectPath,
                                                    "org.mpris.MediaPlayer2", "Raise");
    QDBusPendingCall c = client().asyncCall(m);
    ASSERT_TRUE(waitUntil([&] { return c.isFinished(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return !f.window->isMinimized() && f.window->isVisible(); }));
}

TEST_F(Controls, NothingIsEnabledWhileTheRegistrationDialogIsOpen) {
    f.click(f.ui.addButton);
    ASSERT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(enabled().isEmpty());
    press(Button::Play);
    EXPECT_TRUE(f.player.started.isEmpty());
}

}  // namespace

#include "main_window_controls_test.moc"
