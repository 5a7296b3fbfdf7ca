// The main window with the real player on SDL's dummy driver: what a user would hear, minus
// the sound card. Waits for outcomes with generous limits, never for durations.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <functional>

#include "audio/sdl_player.h"
#include "support/wait.h"
#include "support/window_fixture.h"

namespace {

class RealWindow : public ::testing::Test {
protected:

    QTemporaryDir dbDir, music;
    std::unique_ptr<audio::SdlPlayer> player;
    ScriptedRandom random;
    CapturedNotices notices;
    std::unique_ptr<Form1> window;
    QString folder;

    void open(const QString& driver = {}) {
        player = std::make_unique<audio::SdlPlayer>(nullptr, driver);
        Form1::Services s;
        s.databasePath = fixtures::makeLibraryFile(dbDir);
        s.connect = library::connectString(fixtures::kPassword);
        s.player = player.get();
        s.random = &random;
        s.notices = &notices;
        s.chooseFolder = [](QWidget*) { return QString(); };
        window = std::make_unique<Form1>(s);
        QString error;
        ASSERT_TRUE(window->load(&error)) << qPrintable(error);
        window->show();
        folder = music.filePath("m") + "/";
        QDir(music.path()).mkpath("m");
    }
    void TearDown() override {
        window.reset();
        player.reset();
    }
    QString wav(const QString& name, qint64 ms) {
        const QString path = folder + name;
        fixtures::writeWav(path, fixtures::framesFor(ms, 44100));
        return path;
    }
    void markAndPlay() {
        window->librarydb()->execute(library::Stmt::folderins, {"m", folder});
        window->gridset();
        window->MSFlexGrid1->setRow(1);
        window->MSFlexGrid1->setCol(0);
        emit window->MSFlexGrid1->gridClick();
        window->Command3->click();
    }
    // The list has run out (or stopped): nothing is followed any more.
    bool listDone() const { return window->transport()->status() == playback::Transport::Status::Stopped; }
};

TEST_F(RealWindow, TwoTracksPlayInOrderThenTheListStops) {
    open();
    const QString a = wav("a.wav", 400), b = wav("b.wav", 400);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return window->Label3->text() == " " + a; }));
    EXPECT_EQ(window->Label2->text(), "00:00");
    EXPECT_EQ(window->Slider1->maximum(), 4);
    ASSERT_TRUE(waitUntil([&] { return window->Label3->text() == " " + b; }));
    ASSERT_TRUE(waitUntil([&] { return listDone(); }));
    QTest::qWait(300);
    EXPECT_EQ(window->Label3->text(), " " + b);  // nothing after the last
    EXPECT_TRUE(window->Command6->isEnabled());  // the playing set stays
    EXPECT_TRUE(notices.problems.isEmpty());
}

TEST_F(RealWindow, PauseHoldsThePosition) {
    open();
    wav("long.wav", 3000);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 300; }));
    window->Command7->click();
    const qint64 held = player->position();
    QTest::qWait(300);
    EXPECT_EQ(player->position(), held);
    window->Command3->click();
    ASSERT_TRUE(waitUntil([&] { return player->position() > held; }));
    window->Command6->click();
}

TEST_F(RealWindow, BadFilesAreReportedAndSkippedTheGoodOnesPlay) {
    open();
    // Names sort so that the bad ones come between two good ones.
    wav("a good.wav", 200);
    const QByteArray riff = fixtures::readBytes(folder + "a good.wav");
    auto bad = [&](const QString& name, const QByteArray& bytes) { fixtures::writeBytes(folder + name, bytes); };
    bad("b empty.wav", "");
    bad("c text.wav", "this is not audio at all, just some words in a file\n");
    bad("d short header.wav", riff.left(20));
    QByteArray zeroChannels = riff.left(44);
    zeroChannels[22] = 0;
    zeroChannels[23] = 0;
    bad("e zero channels.wav", zeroChannels);
    QByteArray zeroRate = riff.left(44);
    for (int i = 24; i < 28; ++i) zeroRate[i] = 0;
    bad("f zero rate.wav", zeroRate);
    QByteArray huge = riff;
    for (int i = 40; i < 44; ++i) huge[i] = char(0xff);  // data larger than the file
    bad("g huge data size.wav", huge);
    bad("h truncated data.wav", riff.left(riff.size() / 2));
    const QString z = wav("z good.wav", 200);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return window->Label3->text() == " " + z; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return listDone(); }, 30000));
    // Every file that cannot be played is named; a damaged one that still plays may play.
    const QString all = notices.problems.join("\n");
    for (const char* name :
         {"b empty.wav", "c text.wav", "d short header.wav", "e zero channels.wav", "f zero rate.wav"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(all.contains("a good.wav"));
    EXPECT_FALSE(all.contains("z good.wav"));
}

TEST_F(RealWindow, FileGoneBetweenBuildAndStartIsReportedAndTheNextPlays) {
    open();
    wav("a.wav", 300);
    const QString gone = wav("b.wav", 300);
    const QString c = wav("c.wav", 300);
    markAndPlay();
    QFile::remove(gone);
    ASSERT_TRUE(waitUntil([&] { return window->Label3->text() == " " + c; }));
    ASSERT_EQ(notices.problems.size(), 1);
    EXPECT_TRUE(notices.problems[0].contains("b.wav"));
}

TEST_F(RealWindow, FileTruncatedWhilePlayingEndsAndTheListGoesOn) {
    open();
    const QString a = wav("a.wav", 4000);
    const QString b = wav("b.wav", 300);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 200; }));
    QFile(a).resize(2000);
    ASSERT_TRUE(waitUntil([&] { return window->Label3->text() == " " + b; }, 30000));
}

TEST_F(RealWindow, NoAudioDeviceIsReportedAndTheWindowGoesOn) {
    open(QStringLiteral("no-such-driver"));
    wav("a.wav", 300);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return notices.errors.size() == 1; }));
    EXPECT_TRUE(notices.errors[0].contains("音声")) << qPrintable(notices.errors[0]);
    EXPECT_TRUE(window->Command3->isEnabled());
    EXPECT_FALSE(window->Command6->isEnabled());
    window->Command3->click();  // and again: reported again, nothing hangs
    ASSERT_TRUE(waitUntil([&] { return notices.errors.size() == 2; }));
    EXPECT_EQ(window->Label5->text(), "1件");
}

}  // namespace
