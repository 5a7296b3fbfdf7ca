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
        f.ui.positionSlider->setValue(value);
        emit f.ui.positionSlider->clickedValue(value);
        f.settle();
    }
    void tick() { w().tick(); }
};

TEST_F(Seek, TickShowsZeroBeforeAnyTrackAndAfterStop) {
    tick();
    EXPECT_EQ(f.ui.elapsedLabel->text(), "00:00");
    EXPECT_EQ(f.ui.positionSlider->value(), 0);
    press(f.ui.playButton);
    f.player.pos = 61234;
    tick();
    EXPECT_EQ(f.ui.elapsedLabel->text(), "01:01");
    EXPECT_EQ(f.ui.positionSlider->value(), 100);  // clamped to the 10 s track's maximum
    f.player.lengths[t(1)] = 100000;
    press(f.ui.nextButton);
    press(f.ui.previousButton);
    f.player.pos = 61299;
    tick();
    EXPECT_EQ(f.ui.positionSlider->value(), 612);
    press(f.ui.stopButton);
    tick();
    EXPECT_EQ(f.ui.elapsedLabel->text(), "00:00");
    EXPECT_EQ(f.ui.positionSlider->value(), 0);
}

TEST_F(Seek, HoldingTheMouseOnTheSliderHoldsTheTimer) {
    emit f.ui.positionSlider->mouseDown();
    EXPECT_FALSE(f.ui.tickTimer->isActive());
    emit f.ui.positionSlider->mouseUp();
    EXPECT_TRUE(f.ui.tickTimer->isActive());
}

TEST_F(Seek, ClickPlaysTheShownFileFromTheValueAndTheCutOffEndIsSwallowed) {
    press(f.ui.playButton);
    f.player.log.clear();
    seekTo(37);
    EXPECT_EQ(f.player.log, QStringList({"play:" + t(1) + "@3700"}));
    EXPECT_EQ(f.ui.totalTimeLabel->text(), "00:10");  // the seek leaves the total and the range alone
    EXPECT_EQ(f.ui.positionSlider->maximum(), 100);
    f.finish();
    EXPECT_EQ(f.player.started.last(), t(2));  // and the list goes on at the natural end
}

TEST_F(Seek, BeforeAnyTrackDoesNothing) {
    seekTo(5);
    EXPECT_TRUE(f.player.log.isEmpty());
    press(f.ui.playButton);
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({t(1), t(2)}));
}

TEST_F(Seek, WhilePausedPlaysAndBringsTheTransportIntoStep) {
    press(f.ui.playButton);
    press(f.ui.pauseButton);
    seekTo(20);
    EXPECT_TRUE(f.player.playing());
    EXPECT_FALSE(f.player.paused);
    EXPECT_EQ(f.ui.pausedMarker->text(), "");
    EXPECT_EQ(f.buttonSet(), "playing");
    press(f.ui.pauseButton);  // pause now pauses
    EXPECT_TRUE(f.player.paused);
}

TEST_F(Seek, FromIdleAfterStopPlaysOnAndTheListContinues) {
    press(f.ui.playButton);
    press(f.ui.stopButton);
    seekTo(50);
    EXPECT_TRUE(f.player.playing());
    EXPECT_EQ(f.buttonSet(), "playing");
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({t(1), t(1), t(2)}));
}

TEST_F(Seek, WithRepeatTheSameTrackStartsAgainAtTheEnd) {
    f.ui.repeatBox->setChecked(true);
    press(f.ui.playButton);
    seekTo(90);
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({t(1), t(1), t(1)}));
    EXPECT_EQ(f.player.log.last(), "queue:" + t(1));  // from the beginning
}

// As at an ordinary start: the track is reported and the list goes on with the next.
TEST_F(Seek, AFileThatWentAwayIsReportedAndTheListGoesOn) {
    press(f.ui.playButton);
    f.player.unplayable.insert(t(1));
    seekTo(10);
    EXPECT_EQ(f.buttonSet(), "playing");
    EXPECT_EQ(f.notices.problems.size(), 1);
    EXPECT_EQ(f.notices.problemsGoOn, QList<bool>({true}));
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + t(2));
}

}  // namespace
