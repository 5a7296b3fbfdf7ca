// Paths in Windows form: a folder chosen in the dialog is stored with backslashes and the
// trailing backslash the folder table expects, and its tracks are stored, played and shown
// under that same form.
#include <gtest/gtest.h>

#include <QDir>

#include "folders/registration_dialog.h"
#include "library/librarydb.h"
#include "support/window_fixture.h"

namespace {

#ifdef Q_OS_WIN

TEST(WindowsPaths, FolderChosenInTheDialogIsStoredAndPlayedInWindowsForm) {
    WindowFixture f;
    const QString folder = f.folderWith("音楽", {"b.wav", "a.wav"});  // C:/users/.../音楽/
    const QString windowsForm = QDir::toNativeSeparators(folder);     // C:\users\...\音楽\ (with the trailing \)
    ASSERT_TRUE(windowsForm.endsWith("\\音楽\\"));

    f.click(f.ui.addButton);
    RegistrationDialog* d = f.window->registration();
    ASSERT_TRUE(d);
    const DialogControls dlg(*d);
    dlg.titleEdit->setText("曲");
    f.chosenFolder = storedFolderPath(QDir::cleanPath(folder));  // as the system's folder chooser answers
    f.click(dlg.chooseButton);
    EXPECT_EQ(dlg.folderLabel->text(), windowsForm);
    f.click(dlg.okButton);
    f.settle();
    EXPECT_EQ(f.ui.folderGrid->textMatrix(1, 2), windowsForm);
    library::Cursor stored = f.window->librarydb()->openRecordset(library::Stmt::foldersel);
    ASSERT_FALSE(stored.eof());
    EXPECT_EQ(stored.fields(1), windowsForm);

    f.clickCell(1, 1);
    f.click(f.ui.playButton);
    f.settle();
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + windowsForm + "a.wav");
    f.finish();
    EXPECT_EQ(f.player.started, QStringList({windowsForm + "a.wav", windowsForm + "b.wav"}));
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + windowsForm + "b.wav");
}

TEST(WindowsPaths, ChosenFoldersTakeTheBackslashForm) {
    const struct {
        QString chosen, stored;
    } cases[] = {
        {"C:/音楽", "C:\\音楽\\"},
        {"D:/曲/ジャズ", "D:\\曲\\ジャズ\\"},
        {"//server/share/曲", "\\\\server\\share\\曲\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(storedFolderPath(c.chosen), c.stored);
}

#endif

}  // namespace
