// What a screen reader and the mouse pointer tell of the picture buttons.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>

#include "support/window_fixture.h"

namespace {

TEST(Accessibility, PictureButtonsHaveJapaneseNamesAndTooltips) {
    WindowFixture f;
    Form1& w = *f.window;
    const struct {
        PictureButton* button;
        const char* words;
    } cases[] = {{w.Command5, "前の曲"},
                 {w.Command3, "再生"},
                 {w.Command4, "次の曲"},
                 {w.Command7, "一時停止"},
                 {w.Command6, "停止"}};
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
    f.click(f.window->Command3);
    f.settle();
    EXPECT_EQ(f.window->Label3->toolTip(), QDir::toNativeSeparators(dir + "a.wav"));
}
}  // namespace
