// The registration dialog stays above the main window: a window manager keeps a transient
// dialog over its parent, so a click on the disabled main window cannot bury it.
#include <gtest/gtest.h>

#include <QWindow>

#include "folders/registration_dialog.h"
#include "support/window_fixture.h"

namespace {

TEST(DialogStacking, RegistrationIsATransientDialogOfTheMainWindow) {
    WindowFixture f;
    f.window->show();
    f.click(f.ui.addButton);
    RegistrationDialog* d = f.window->registration();
    ASSERT_TRUE(d);
    const DialogControls dlg(*d);
    EXPECT_TRUE(d->isWindow());
    EXPECT_EQ(d->windowType(), Qt::Dialog);
    ASSERT_TRUE(d->windowHandle());
    EXPECT_EQ(d->windowHandle()->transientParent(), f.window->windowHandle());
    // Still a window of its own: usable while the main window is disabled.
    EXPECT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(d->isEnabled());
    EXPECT_TRUE(dlg.titleEdit->isEnabled());
}

}  // namespace
