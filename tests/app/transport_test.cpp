#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>

#include "support/window_fixture.h"

namespace {

class Transport : public ::testing::Test {
protected:
    WindowFixture f;
    QString dir;

    // One marked folder holding n tracks t1.wav .. tn.wav.
    void markedFolder(int n) {
        QStringList names;
        for (int i = 1; i <= n; ++i) names << QStringLiteral("t%1.wav").arg(i);
        dir = f.folderWith("m", names);
        f.registerFolder("m", dir);
        f.clickCell(1, 1);
    }
    QString t(int i) const { return dir + QStringLiteral("t%1.wav").arg(i); }
    void press(QWidget* b) {
        f.click(b);
        f.settle();
    }
    void end() { f.finish(); }
    MainWindow& w() { return *f.window; }
    QStringList started() const { return f.player.started; }
};

TEST_F(Transport, PlayWithNothingMarkedShowsThePlayingSetAndStartsNothing) {
    f.registerFolder("m", f.folderWith("m", {"a.wav"}));
    press(f.ui.playButton);
    EXPECT_TRUE(started().isEmpty());
    EXPECT_EQ(f.buttonSet(), "playing");
    press(f.ui.nextButton);
    press(f.ui.previousButton);
    EXPECT_TRUE(started().isEmpty());
    press(f.ui.stopButton);
    EXPECT_EQ(f.buttonSet(), "stopped");
}

TEST_F(Transport, PlayThatFindsNothingSaysSoWithoutABoxAndCountsNamesInOtherCase) {
    const QString said = QStringLiteral("印を付けたフォルダに .wav ファイルが見つかりませんでした。");
    struct Case {
        QStringList files;
        bool marked;
        bool says;
        QString count;  // what the note counts; empty: it counts nothing
    } cases[] = {
        {{"A.WAV", "b.Wav", "c.WAVE", "d.txt"}, true, true, "ファイルが 2 件"},
        {{"d.txt"}, true, true, ""},
        {{"A.WAV"}, false, false, ""},
        {{"a.wav", "B.WAV"}, true, false, ""},
    };
    int k = 0;
    for (const Case& c : cases) {
        WindowFixture g;
        const QString folder = g.folderWith(QStringLiteral("m%1").arg(k++), c.files);
        g.registerFolder("m", folder);
        if (c.marked) g.clickCell(1, 1);
        g.click(g.ui.playButton);
        g.settle();
        EXPECT_EQ(g.buttonSet(), "playing");
        EXPECT_TRUE(g.notices.errors.isEmpty());  // no box to answer
        if (!c.says) {
            EXPECT_TRUE(g.notices.notes.isEmpty()) << c.files.join(' ').toStdString();
            continue;
        }
        EXPECT_TRUE(g.player.started.isEmpty());
        ASSERT_EQ(g.notices.notes.size(), 1) << c.files.join(' ').toStdString();
        const QString& note = g.notices.notes[0];
        if (c.count.isEmpty()) {
            EXPECT_EQ(note, said);
        } else {
            EXPECT_TRUE(note.startsWith(said + '\n')) << note.toStdString();
            EXPECT_TRUE(note.contains(c.count)) << note.toStdString();
        }
    }
}

TEST_F(Transport, TheWindowSwitchesToTheNextTrackWhenItIsHeard) {
    markedFolder(2);
    f.player.lengths[t(2)] = 125000;
    press(f.ui.playButton);
    f.player.pos = 9000;
    w().tick();
    f.player.nearEnd();  // t2 is queued behind t1's last samples
    f.settle();
    EXPECT_EQ(f.player.log.last(), "queue:" + t(2));
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + t(1));
    EXPECT_EQ(f.ui.totalTimeLabel->text(), "00:10");
    EXPECT_EQ(f.ui.elapsedLabel->text(), "00:09");
    f.player.end();  // t2's first sample is heard
    f.settle();
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + t(2));
    EXPECT_EQ(f.ui.fileNameLabel->toolTip(), QDir::toNativeSeparators(t(2)));
    EXPECT_EQ(f.ui.totalTimeLabel->text(), "02:05");
    EXPECT_EQ(f.ui.elapsedLabel->text(), "00:00");
    EXPECT_EQ(f.ui.positionSlider->maximum(), 1250);
    EXPECT_EQ(f.ui.positionSlider->value(), 0);
}

TEST_F(Transport, BuildLeavesColumnZeroOfTheLastRowCurrent) {
    f.registerFolder("a", f.folderWith("a", {"x.wav"}));
    f.registerFolder("b", f.folderWith("b", {}));
    f.clickCell(1, 1);
    press(f.ui.playButton);
    EXPECT_EQ(f.ui.folderGrid->row(), 2);
    EXPECT_EQ(f.ui.folderGrid->col(), 0);
}

TEST_F(Transport, StopCutsOffAndKeepsTheDisplay) {
    markedFolder(2);
    press(f.ui.playButton);
    press(f.ui.stopButton);
    EXPECT_FALSE(f.player.playing());
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + t(1));
    EXPECT_EQ(f.ui.totalTimeLabel->text(), "00:10");
    press(f.ui.playButton);  // a new build, from the first track
    EXPECT_EQ(started(), QStringList({t(1), t(1)}));
    end();
    EXPECT_EQ(started().last(), t(2));
}

TEST_F(Transport, PauseAndResumeKeepTheSamePlayback) {
    markedFolder(2);
    press(f.ui.playButton);
    press(f.ui.pauseButton);
    EXPECT_EQ(f.ui.pausedMarker->text(), "stop");
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_TRUE(f.player.paused);
    press(f.ui.playButton);
    EXPECT_EQ(f.ui.pausedMarker->text(), "");
    EXPECT_EQ(f.buttonSet(), "playing");
    EXPECT_FALSE(f.player.paused);
    EXPECT_EQ(started(), QStringList({t(1)}));  // no new list, no new track
    end();
    EXPECT_EQ(started().last(), t(2));
}

TEST_F(Transport, RepeatStartsTheCurrentTrackAgain) {
    markedFolder(3);
    f.ui.repeatBox->setChecked(true);
    press(f.ui.playButton);
    press(f.ui.nextButton);
    press(f.ui.previousButton);
    end();
    end();
    EXPECT_EQ(started(), QStringList({t(1), t(1), t(1), t(1), t(1)}));
}

TEST_F(Transport, ShuffleDrawsWhateverTheDirection) {
    markedFolder(4);
    f.ui.shuffleBox->setChecked(true);
    f.random.next = {3, 1, 1, 4, 2};
    press(f.ui.playButton);
    press(f.ui.previousButton);
    end();
    EXPECT_EQ(started(), QStringList({t(3), t(1), t(4)}));
}

TEST_F(Transport, ShuffleHistoryIsEmptiedByTheNextBuild) {
    markedFolder(2);
    f.ui.shuffleBox->setChecked(true);
    f.random.next = {2};
    press(f.ui.playButton);
    press(f.ui.stopButton);
    press(f.ui.playButton);  // 2 is drawable again at once
    EXPECT_EQ(started(), QStringList({t(2), t(2)}));
    EXPECT_EQ(f.random.draws, 2);
}

TEST_F(Transport, UnplayableTrackIsReportedAndTheListGoesOn) {
    markedFolder(3);
    f.player.unplayable.insert(t(2));
    press(f.ui.playButton);
    end();
    EXPECT_EQ(started(), QStringList({t(1), t(3)}));
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + t(3));
    ASSERT_EQ(f.notices.problems.size(), 1);
    EXPECT_TRUE(f.notices.problems[0].contains("t2.wav"));
    EXPECT_TRUE(f.notices.problemsGoOn[0]);
    EXPECT_EQ(f.buttonSet(), "playing");
}

TEST_F(Transport, RepeatOnAnUnplayableTrackStops) {
    markedFolder(2);
    f.player.unplayable.insert(t(1));
    f.ui.repeatBox->setChecked(true);
    press(f.ui.playButton);
    EXPECT_TRUE(started().isEmpty());
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_EQ(f.notices.problems.size(), 1);
    EXPECT_EQ(f.notices.problemsGoOn, QList<bool>({false}));  // the report does not claim to go on
}

TEST_F(Transport, NoAudioDeviceStopsWithAMessage) {
    markedFolder(2);
    f.player.deviceBroken = true;
    press(f.ui.playButton);
    EXPECT_EQ(f.buttonSet(), "stopped");
    ASSERT_EQ(f.notices.errors.size(), 1);
    EXPECT_TRUE(f.notices.errors[0].contains("音声"));
    f.player.deviceBroken = false;
    press(f.ui.playButton);  // the window goes on working
    EXPECT_EQ(started(), QStringList({t(1)}));
}

TEST_F(Transport, MissingMarkedFolderIsSkippedTheRestPlays) {
    const QString good = f.folderWith("good", {"a.wav"});
    f.registerFolder("a-gone", f.music.filePath("gone") + "/");
    f.registerFolder("b-good", good);
    f.clickCell(1, 1);
    f.clickCell(2, 1);
    press(f.ui.playButton);
    EXPECT_EQ(started(), QStringList({good + "a.wav"}));
    ASSERT_EQ(f.notices.skipped.size(), 1);
    EXPECT_TRUE(f.notices.skipped[0].contains("gone"));
}

// Deleting a folder refills the list and nothing else: the track heard plays on, and every
// button still drives it, as after a registration.
TEST_F(Transport, DeletingAFolderWhilePlayingLeavesPlaybackAndEveryButtonWorking) {
    QStringList names;
    for (int i = 1; i <= 3; ++i) names << QStringLiteral("t%1.wav").arg(i);
    dir = f.folderWith("m", names);
    f.registerFolder("m", dir);
    f.registerFolder("z", f.folderWith("z", {"other.wav"}));
    f.clickCell(1, 1);
    press(f.ui.playButton);
    ASSERT_EQ(started(), QStringList({t(1)}));
    f.player.log.clear();

    f.clickCell(2, 1);
    answerNextBox(QMessageBox::Yes);
    f.click(f.ui.deleteButton);
    f.settle();
    ASSERT_EQ(f.ui.folderGrid->rows(), 2);
    EXPECT_TRUE(f.player.log.isEmpty()) << qPrintable(f.player.log.join(' '));  // the sound is untouched
    EXPECT_EQ(f.buttonSet(), "playing");
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + t(1));
    f.player.pos = 4200;
    w().tick();
    EXPECT_EQ(f.ui.elapsedLabel->text(), "00:04");

    end();  // the natural end still advances
    EXPECT_EQ(started(), QStringList({t(1), t(2)}));
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + t(2));
    press(f.ui.pauseButton);
    EXPECT_TRUE(f.player.paused);
    EXPECT_EQ(f.buttonSet(), "stopped");
    press(f.ui.playButton);
    EXPECT_FALSE(f.player.paused);
    EXPECT_EQ(f.buttonSet(), "playing");
    press(f.ui.nextButton);
    EXPECT_EQ(started().last(), t(3));
    press(f.ui.previousButton);
    EXPECT_EQ(started().last(), t(2));
    press(f.ui.stopButton);
    EXPECT_FALSE(f.player.playing());
    EXPECT_EQ(f.buttonSet(), "stopped");
    // Play builds again from the list as it is now: the refill cleared the marks.
    f.clickCell(1, 1);
    press(f.ui.playButton);
    EXPECT_EQ(started().last(), t(1));
    EXPECT_EQ(f.buttonSet(), "playing");
    end();
    end();
    end();  // the list ran out: the playing set stays, as after any list
    EXPECT_EQ(f.buttonSet(), "playing");
    press(f.ui.stopButton);
    EXPECT_TRUE(f.ui.playButton->isEnabled());
}

TEST_F(Transport, ClosingTheWindowWhilePlayingClosesThePlayer) {
    markedFolder(1);
    press(f.ui.playButton);
    w().close();
    EXPECT_FALSE(f.player.playing());
}

// A pick shorter than the player's buffer is handed over whole before it is heard: what
// follows it is queued at that moment, so it too follows without a gap, while the window
// still shows the track heard.
TEST_F(Transport, AShortTrackIsFollowedSeamlesslyToo) {
    markedFolder(3);
    f.player.automatic = false;
    press(f.ui.playButton);
    f.player.hear();
    f.settle();
    f.player.nearEnd();  // t1's tail: t2 is queued
    f.settle();
    ASSERT_EQ(f.player.log.last(), "queue:" + t(2));
    f.player.queuedNearEnd();  // t2 is all handed over before it is heard
    f.settle();
    EXPECT_EQ(f.player.log.last(), "queue:" + t(3));    // lined up behind it at once
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + t(1));  // the window stays with the sound
    f.player.end();                                     // t2 is heard
    f.settle();
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + t(2));
    f.player.end();
    f.settle();
    EXPECT_EQ(started(), QStringList({t(1), t(2), t(3)}));
}
}  // namespace

namespace {

TEST_F(Transport, ASoundServerGoneIsToldBesideTheWindowWithoutABoxToAnswerAndTheButtonsStay) {
    markedFolder(2);
    press(f.ui.playButton);
    emit f.player.outputGone(true);
    f.settle();
    EXPECT_TRUE(f.notices.outputGoneShown);
    EXPECT_TRUE(f.notices.errors.isEmpty());
    EXPECT_EQ(f.buttonSet(), "playing");
    emit f.player.outputGone(false);
    f.settle();
    EXPECT_FALSE(f.notices.outputGoneShown);
    EXPECT_EQ(f.buttonSet(), "playing");
}

TEST(OutputGoneNotice, StandsBesideTheWindowUnansweredAndGoesWhenTheServerIsBack) {
    QWidget owner;
    owner.show();
    Notices notices(&owner);
    const auto shown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    notices.outputGone(true);
    QMessageBox* box = shown();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_TRUE(box->text().contains(QStringLiteral("サウンドサーバー")));
    notices.outputGone(true);  // told again: still the one box
    EXPECT_EQ(shown(), box);
    notices.outputGone(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), nullptr);
}

}  // namespace
