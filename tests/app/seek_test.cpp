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
    MainWindow& w() { return *f.window; }
    void press(QWidget* b) {
        f.click(b);
        f.settle();
    }
    void seekTo(int value) {
        w().positionSlider_->setValue(value);
        emit w().positionSlider_->clickedValue(value);
        f.settle();
    }
    void tick() { w().tick(); }
};

TEST_F(Seek, TickShowsZeroBeforeAnyTrackAndAfterStop) {
    tick();
    EXPECT_EQ(w().elapsedLabel_->text(), "00:00");
    EXPECT_EQ(w().positionSlider_->value(), 0);
    press(w().playButton_);
    f.player.pos = 61234;
    tick();
    EXPECT_EQ(w().elapsedLabel_->text(), "01:01");
    EXPECT_EQ(w().positionSlider_->value(), 100);  // clamped to the 10 s track's maximum
    f.player.lengths[t(1)] = 100000;
    press(w().nextButton_);
    press(w().previousButton_);
    f.player.pos = 61299;
    tick();
    EXPECT_EQ(w().positionSlider_->value(), 612);
    press(w().stopButton_);
    tick();
    EXPECT_EQ(w().elapsedLabel_->text(), "00:00");
    EXPECT_EQ(w().positionSlider_->value(), 0);
}

TEST_F(Seek, HoldingTheMouseOnTheSliderHoldsTheTimer) {
    emit w().positionSlider_->mouseDown();
    EXPECT_FALSE(w().tickTimer_->isActive());
    emit w().positionSlider_->mouseUp();
    EXPECT_TRUE(w().tickTimer_->isActive());
}

TEST_F(Seek, ClickPlaysTheShownFileFromTheValueAndTheCutOffEndIsSwallowed) {
    press(w().playButton_);
    f.player.log.clear();
    seekTo(37);
    EXPECT_EQ(f.player.log, QStringList({"play:" + t(1) + "@3700"}));
    EXPECT_EQ(w().totalTimeLabel_->text(), "00:10");  // the seek leaves the total and the range alone
    EXPECT_EQ(w().positionSlider_->maximum(), 100);
    f.finish();
    EXPECT_EQ(f.player.started.last(), t(2));  // and the list goes on at the natural end
}

TEST_F(Seek, BeforeAnyTrackDoesNothing) {
    seekTo(5);
    EXPECT_TRUE(f.player.log.isEmpty());
    press(w().playButton_);
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({t(1), t(2)}));
}

TEST_F(Seek, WhilePausedPlaysAndBringsTheTransportIntoStep) {
    press(w().playButton_);
    press(w().pauseButton_);
    seekTo(20);
    EXPECT_TRUE(f.player.playing());
    EXPECT_FALSE(f.player.paused);
    EXPECT_EQ(w().pausedMarker_->text(), "");
    EXPECT_EQ(f.buttonSet(), "playing");
    press(w().pauseButton_);  // pause now pauses
    EXPECT_TRUE(f.player.paused);
}

TEST_F(Seek, FromIdleAfterStopPlaysOnAndTheListContinues) {
    press(w().playButton_);
    press(w().stopButton_);
    seekTo(50);
    EXPECT_TRUE(f.player.playing());
    EXPECT_EQ(f.buttonSet(), "playing");
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({t(1), t(1), t(2)}));
}

TEST_F(Seek, WithRepeatTheSameTrackStartsAgainAtTheEnd) {
    w().repeatBox_->setChecked(true);
    press(w().playButton_);
    seekTo(90);
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({t(1), t(1), t(1)}));
    EXPECT_EQ(f.player.log.last(), "queue:" + t(1));  // from the beginning
}

// As at an ordinary start: the track is reported and the list goes on with the next.
TEST_F(Seek, AFileThatWentAwayIsReportedAndTheListGoesOn) {
    press(w().playButton_);
    f.player.unplayable.insert(t(1));
    seekTo(10);
    EXPECT_EQ(f.buttonSet(), "playing");
    EXPECT_EQ(f.notices.problems.size(), 1);
    EXPECT_EQ(f.notices.problemsGoOn, QList<bool>({true}));
    EXPECT_EQ(w().fileNameLabel_->text(), " " + t(2));
}

}  // namespace
