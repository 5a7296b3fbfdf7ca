// How the desktop knows the running program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>

#include "app/appidentity.h"

namespace {

TEST(Identity, WindowIconAndDesktopEntry) {
    setDesktopIdentity(*qApp);
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), desktopEntryName());
    setWindowIcons(*qApp);
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull()) << "the icons are not linked into the program";
    for (int size : {16, 32, 48, 64}) {
        const QImage image = icon.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_FALSE(icon.availableSizes().contains(QSize(256, 256))) << "large sizes come from the icon theme";
}

}  // namespace
