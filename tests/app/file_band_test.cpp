// The file band with a track from a deep folder: the file name is drawn whole, the path keeps
// its start, and the label's text stays the whole path. MELOVA_SHOTS=DIR keeps the picture
// (DIR/file-band.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include "support/window_fixture.h"
#include "widgets/path_label.h"

namespace {

QImage picture(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(FileBand, ShowsTheWholeFileNameOfADeepPath) {
    WindowFixture f;
    MainWindow& w = *f.window;
    const QString dir = f.folderWith("ミュージック/コレクション/クラシック 名曲集", {"01 春.wav"});
    f.registerFolder("名曲", dir);
    f.clickCell(1, 0);
    f.click(f.ui.playButton);
    f.settle();
    ASSERT_EQ(f.ui.fileNameLabel->text(), " " + dir + "01 春.wav");  // what the seek starts again
    EXPECT_EQ(f.ui.fileNameLabel->toolTip(), QDir::toNativeSeparators(dir + "01 春.wav"));
    auto* band = qobject_cast<PathLabel*>(f.ui.fileNameLabel);
    ASSERT_TRUE(band);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    const QString shown = band->shownText().remove(QChar(0x200E));
    const QFontMetrics fm(band->font());
    ASSERT_GT(fm.horizontalAdvance(band->text()), band->contentsRect().width()) << "the path must be too long";
    EXPECT_TRUE(shown.endsWith("/01 春.wav")) << qPrintable(shown);
    EXPECT_TRUE(shown.startsWith(" " + dir.left(2))) << qPrintable(shown);  // the path's start
    EXPECT_LE(fm.horizontalAdvance(shown), band->contentsRect().width()) << qPrintable(shown);

    // What is on the screen is that text: the same band drawn by a plain label showing it.
    const QImage drawn = picture(*band);
    QLabel plain(band->shownText());
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(band->font());
    plain.setPalette(band->palette());
    plain.setAutoFillBackground(true);
    plain.setAlignment(band->alignment());
    plain.resize(band->size());
    EXPECT_EQ(drawn, picture(plain));

    if (const QString shots = qEnvironmentVariable("MELOVA_SHOTS"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        picture(w).save(QDir(shots).filePath("file-band.png"));
    }
}

}  // namespace
