#include "desktop/window_controls.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUuid>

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
    EXPECT_EQ(f.window->pausedMarker_->text(), "stop");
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

TEST_F(Controls, NothingIsEnabledWhileTheRegistrationDialogIsOpen) {
    f.click(f.window->addButton_);
    ASSERT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(enabled().isEmpty());
    press(Button::Play);
    EXPECT_TRUE(f.player.started.isEmpty());
}

}  // namespace

#include "window_controls_test.moc"
