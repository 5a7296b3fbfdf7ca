#include <gtest/gtest.h>

#include "app/window_controls.h"
#include "support/window_fixture.h"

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
        for (auto [b, name] : {std::pair{Button::Previous, "previous"}, {Button::Play, "play"}, {Button::Next, "next"},
                               {Button::Pause, "pause"}, {Button::Stop, "stop"}})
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
    EXPECT_EQ(f.window->Label6->text(), "stop");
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

TEST_F(Controls, NothingIsEnabledWhileTheRegistrationDialogIsOpen) {
    f.click(f.window->Command1);
    ASSERT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(enabled().isEmpty());
    press(Button::Play);
    EXPECT_TRUE(f.player.started.isEmpty());
}

}  // namespace
