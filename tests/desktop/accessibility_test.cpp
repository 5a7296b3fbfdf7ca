// What a screen reader and the mouse pointer tell of the picture buttons.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>

#include "support/window_fixture.h"

namespace {

TEST(Accessibility, PictureButtonsHaveJapaneseNamesAndTooltips) {
    WindowFixture f;
    const struct {
        PictureButton* button;
        const char* words;
    } cases[] = {{f.ui.previousButton, "前の曲"},
                 {f.ui.playButton, "再生"},
                 {f.ui.nextButton, "次の曲"},
                 {f.ui.pauseButton, "一時停止"},
                 {f.ui.stopButton, "停止"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.button->objectName()));
        EXPECT_EQ(c.button->toolTip().toStdString(), c.words);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.button);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.words);
        EXPECT_EQ(a->role(), QAccessible::Button);
        // Disabled buttons keep their words.
        c.button->setEnabled(!c.button->isEnabled());
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.words);
    }
}

}  // namespace

namespace {
TEST(Accessibility, FileLabelTooltipIsTheWholePath) {
    WindowFixture f;
    const QString dir = f.folderWith("長い フォルダ " + QString(80, 'x'), {"a.wav"});
    f.registerFolder("m", dir);
    f.clickCell(1, 1);
    f.click(f.ui.playButton);
    f.settle();
    EXPECT_EQ(f.ui.fileNameLabel->toolTip(), QDir::toNativeSeparators(dir + "a.wav"));
}
}  // namespace
