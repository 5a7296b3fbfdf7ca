#include <gtest/gtest.h>

#include <QTest>

#include "support/window_fixture.h"

namespace {

class Seek : public ::testing::Test {
protected:
    WindowFixture f;
    QString dir;
    void SetUp() override {
        dir = f.folderWith("m", {"t1.wav", "t2.wav"});
        f.registerFolder("m", dir);
        f.clickCell(1, 1);
    }
    QString t(int i) const { return dir + QStringLiteral("t%1.wav").arg(i); }
    Form1& w() { return *f.window; }
    void press(QWidget* b) {
        f.click(b);
        f.settle();
    }
    void seekTo(int value) {
        w().Slider1->setValue(value);
        emit w().Slider1->clickedValue(value);
        f.settle();
    }
    void tick() { w().Timer1_Timer(); }
};

TEST_F(Seek, TickShowsZeroBeforeAnyTrackAndAfterStop) {
    tick();
    EXPECT_EQ(w().Label7->text(), "00:00");
    EXPECT_EQ(w().Slider1->value(), 0);
    press(w().Command3);
    f.player.pos = 61234;
    tick();
    EXPECT_EQ(w().Label7->text(), "01:01");
    EXPECT_EQ(w().Slider1->value(), 100);  // clamped to the 10 s track's maximum
    f.player.lengths[t(1)] = 100000;
    press(w().Command4);
    press(w().Command5);
    f.player.pos = 61299;
    tick();
    EXPECT_EQ(w().Slider1->value(), 612);
    press(w().Command6);
    tick();
    EXPECT_EQ(w().Label7->text(), "00:00");
    EXPECT_EQ(w().Slider1->value(), 0);
}

TEST_F(Seek, HoldingTheMouseOnTheSliderHoldsTheTimer) {
    emit w().Slider1->mouseDown();
    EXPECT_FALSE(w().Timer1->isActive());
    emit w().Slider1->mouseUp();
    EXPECT_TRUE(w().Timer1->isActive());
}

TEST_F(Seek, ClickPlaysTheShownFileFromTheValueAndTheCutOffEndIsSwallowed) {
    press(w().Command3);
    f.player.log.clear();
    seekTo(37);
    EXPECT_EQ(f.player.log, QStringList({"play:" + t(1) + "@3700"}));
    EXPECT_EQ(w().Label2->text(), "00:10");  // the seek leaves the total and the range alone
    EXPECT_EQ(w().Slider1->maximum(), 100);
    f.finish();
    EXPECT_EQ(f.player.started.last(), t(2));  // and the list goes on at the natural end
}

TEST_F(Seek, BeforeAnyTrackDoesNothing) {
    seekTo(5);
    EXPECT_TRUE(f.player.log.isEmpty());
    press(w().Command3);
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({t(1), t(2)}));
}

TEST_F(Seek, WhilePausedPlaysAndBringsTheTransportIntoStep) {
    press(w().Command3);
    press(w().Command7);
    seekTo(20);
    EXPECT_TRUE(f.player.playing());
    EXPECT_FALSE(f.player.paused);
    EXPECT_EQ(w().Label6->text(), "");
    EXPECT_EQ(f.buttonSet(), "playing");
    press(w().Command7);  // pause now pauses
    EXPECT_TRUE(f.player.paused);
}

TEST_F(Seek, FromIdleAfterStopPlaysOnAndTheListContinues) {
    press(w().Command3);
    press(w().Command6);
    seekTo(50);
    EXPECT_TRUE(f.player.playing());
    EXPECT_EQ(f.buttonSet(), "playing");
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({t(1), t(1), t(2)}));
}

TEST_F(Seek, WithRepeatTheSameTrackStartsAgainAtTheEnd) {
    w().Check2->setChecked(true);
    press(w().Command3);
    seekTo(90);
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({t(1), t(1), t(1)}));
    EXPECT_EQ(f.player.log.last(), "queue:" + t(1));  // from the beginning
}

TEST_F(Seek, AFileThatWentAwayIsReportedAndNothingClaimsToPlay) {
    press(w().Command3);
    f.player.unplayable.insert(t(1));
    seekTo(10);
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_EQ(f.notices.problems.size(), 1);
    EXPECT_EQ(f.notices.problemsGoOn, QList<bool>({false}));
}

}  // namespace
