#include "folders/registration_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "desktop/user_env.h"
#include "library/db_fixtures.h"
#include "support/window_fixture.h"

namespace {

class Registration : public ::testing::Test {
protected:
    WindowFixture f;
    RegistrationDialog* open() {
        f.click(f.ui.addButton);
        RegistrationDialog* d = f.window->registration();
        EXPECT_TRUE(d);
        return d;
    }
    QStringList titles() {
        QStringList out;
        for (int r = 1; r < f.ui.folderGrid->rows(); ++r) out << f.ui.folderGrid->textMatrix(r, 1);
        return out;
    }
};

TEST_F(Registration, LayoutAndPlacementBelowTheMainWindow) {
    f.window->move(130, 90);
    RegistrationDialog* d = open();
    const DialogControls dlg(*d);
    EXPECT_EQ(d->windowTitle(), "フォルダ指定");
    EXPECT_EQ(d->size(), QSize(465, 129));
    EXPECT_EQ(d->pos(), f.window->pos() + QPoint(0, 80));
    EXPECT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(d->isEnabled());
    const struct {
        QWidget* w;
        QRect r;
    } places[] = {{dlg.titleHeading, {8, 8, 153, 17}},   {dlg.titleEdit, {8, 24, 449, 18}},
                  {dlg.folderHeading, {8, 52, 153, 17}}, {dlg.folderLabel, {8, 68, 417, 18}},
                  {dlg.chooseButton, {432, 68, 25, 17}}, {dlg.okButton, {320, 96, 65, 25}},
                  {dlg.cancelButton, {392, 96, 65, 25}}};
    for (const auto& p : places) EXPECT_EQ(p.w->geometry(), p.r) << qPrintable(p.w->objectName());
    EXPECT_EQ(dlg.okButton->text(), "Ｏ Ｋ");
    EXPECT_EQ(dlg.cancelButton->text(), "キャンセル");
    EXPECT_EQ(dlg.chooseButton->text(), ">");
    QWidget* at = dlg.titleEdit;
    for (QWidget* next : {static_cast<QWidget*>(dlg.chooseButton), static_cast<QWidget*>(dlg.okButton),
                          static_cast<QWidget*>(dlg.cancelButton)}) {
        do at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus));
        EXPECT_EQ(at, next) << qPrintable(at->objectName());
    }
}

TEST_F(Registration, OkStoresUnderTheTitleAndRefills) {
    const struct {
        QString typed;
        QString stored;
    } cases[] = {{"", " "}, {"  spaced  ", "  spaced  "}, {"Rock 'n' Roll", "Rock 'n' Roll"}};
    int n = 0;
    for (const auto& c : cases) {
        RegistrationDialog* d = open();
        const DialogControls dlg(*d);
        dlg.titleEdit->setText(c.typed);
        f.chosenFolder = QStringLiteral("/music/%1/").arg(n);
        f.click(dlg.chooseButton);
        EXPECT_EQ(dlg.folderLabel->text(), f.chosenFolder);
        f.click(dlg.okButton);
        f.settle();
        EXPECT_TRUE(f.window->isEnabled());
        EXPECT_FALSE(f.window->registration());
        EXPECT_TRUE(titles().contains(c.stored)) << qPrintable(c.typed);
        EXPECT_EQ(f.ui.folderCountLabel->text(), QStringLiteral("%1件").arg(++n));
    }
}

TEST_F(Registration, OkWithoutAFolderIsRefusedSilently) {
    RegistrationDialog* d = open();
    const DialogControls dlg(*d);
    f.click(dlg.okButton);
    EXPECT_EQ(dlg.titleEdit->text(), " ");
    f.click(dlg.okButton);
    EXPECT_EQ(dlg.titleEdit->text(), " ");
    EXPECT_EQ(f.window->registration(), d);
    EXPECT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(titles().value(0).isEmpty());
    EXPECT_TRUE(f.notices.errors.isEmpty());
}

TEST_F(Registration, ChooserReplacesKeepsOnCancel) {
    RegistrationDialog* d = open();
    const DialogControls dlg(*d);
    f.chosenFolder = "/a/";
    f.click(dlg.chooseButton);
    f.chosenFolder = "/b/";
    f.click(dlg.chooseButton);
    EXPECT_EQ(dlg.folderLabel->text(), "/b/");
    f.chosenFolder = "";
    f.click(dlg.chooseButton);
    EXPECT_EQ(dlg.folderLabel->text(), "/b/");
}

TEST_F(Registration, CancelAndCloseBoxStoreNothingAndEnableTheMainWindow) {
    for (bool closeBox : {false, true}) {
        RegistrationDialog* d = open();
        const DialogControls dlg(*d);
        dlg.titleEdit->setText("x");
        f.chosenFolder = "/x/";
        f.click(dlg.chooseButton);
        if (closeBox)
            d->close();
        else
            f.click(dlg.cancelButton);
        f.settle();
        EXPECT_TRUE(f.window->isEnabled());
        EXPECT_EQ(f.ui.folderCountLabel->text(), "0件");
    }
    RegistrationDialog* again = open();  // every opening starts empty
    const DialogControls againDlg(*again);
    EXPECT_EQ(againDlg.titleEdit->text(), "");
    EXPECT_EQ(againDlg.folderLabel->text(), "");
}

TEST_F(Registration, TwiceShowsTwiceAndMarksAreCleared) {
    f.registerFolder("old", "/old/");
    f.clickCell(1, 1);
    for (int i = 0; i < 2; ++i) {
        RegistrationDialog* d = open();
        const DialogControls dlg(*d);
        dlg.titleEdit->setText("same");
        f.chosenFolder = "/same/";
        f.click(dlg.chooseButton);
        f.click(dlg.okButton);
        f.settle();
    }
    EXPECT_EQ(titles(), QStringList({"old", "same", "same"}));
    for (int r = 1; r <= 3; ++r) EXPECT_NE(f.ui.folderGrid->cellBackColorAt(r, 0), 255);
}

TEST(RegistrationLibraryGone, ToldAndTheDialogKeepsWhatWasTyped) {
    // A backup restored over data.mdb while the program runs, or the file removed.
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "replaced");
        WindowFixture f;
        const QString path = f.window->librarydb()->path();
        QTemporaryDir other;
        if (removed) {
            QFile::remove(path);
        } else {
            const QString backup = fixtures::makeLibraryFile(other);
            libfix::rawExec(backup, fixtures::kPassword, "INSERT INTO フォルダ VALUES ('backup', '/b/');");
            std::filesystem::rename(QFile::encodeName(backup).toStdString(), QFile::encodeName(path).toStdString());
        }
        const auto before = libfix::folderSnapshot(f.dbDir.path());
        f.click(f.ui.addButton);
        RegistrationDialog* d = f.window->registration();
        ASSERT_TRUE(d);
        const DialogControls dlg(*d);
        dlg.titleEdit->setText("新しいフォルダ");
        f.chosenFolder = "/music/new/";
        f.click(dlg.chooseButton);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            f.click(dlg.okButton);
            f.settle();
            ASSERT_EQ(f.window->registration(), d);
            EXPECT_EQ(dlg.titleEdit->text(), "新しいフォルダ");
            EXPECT_EQ(dlg.folderLabel->text(), "/music/new/");
            EXPECT_FALSE(f.window->isEnabled());
            ASSERT_EQ(f.notices.errors.size(), attempt);
            const QString said = f.notices.errors.last();
            EXPECT_TRUE(said.contains(QDir::toNativeSeparators(path))) << qPrintable(said);
            EXPECT_TRUE(said.contains(removed ? "削除されたか移動されました" : "置き換えられました"))
                << qPrintable(said);
            EXPECT_EQ(libfix::folderSnapshot(f.dbDir.path()), before);
        }
        EXPECT_EQ(f.ui.folderCountLabel->text(), "0件");
        f.click(dlg.cancelButton);
    }
}

// The folder chooser opens in the home folder, not the program's working folder, and then in
// the folder last chosen in this run, while it is there.
TEST(RegistrationChooser, OpensInTheHomeFolderThenInTheLastOneChosen) {
    TemporaryUserEnv env;  // HOME, and the chooser's own settings, in a temporary folder
    const QString home = env.home.path() + "/home";
    QDir().mkpath(home);
    QTemporaryDir music;
    QDir(music.path()).mkpath("jazz");
    const QString jazz = QDir(music.path()).filePath("jazz");
    WindowFixture f;
    QString last;  // what the main window keeps for the run
    QStringList openedIn;
    QString pick;  // where the test then goes in the chooser; empty: cancel
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        openedIn << dialog->directory().absolutePath();
        if (pick.isEmpty()) {
            dialog->reject();
        } else {
            dialog->setDirectory(pick);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    poll.start();
    const QString cwd = QDir::currentPath();
    auto chooseOnce = [&](const QString& to) {
        pick = to;
        RegistrationDialog* d = new RegistrationDialog(
            f.window.get(), *f.window->librarydb(), chooseFolderWithDialog, [] {}, &f.notices, &last);
        const DialogControls dlg(*d);
        dlg.chooseButton->click();
        const QString chosen = dlg.folderLabel->text();
        d->close();
        return chosen;
    };
    EXPECT_EQ(chooseOnce(QString()), QString());
    EXPECT_EQ(chooseOnce(jazz), storedFolderPath(jazz));
    EXPECT_EQ(chooseOnce(QString()), QString());  // cancelling keeps the last one chosen
    QDir(jazz).removeRecursively();
    EXPECT_EQ(chooseOnce(QString()), QString());
    poll.stop();
    ASSERT_EQ(openedIn.size(), 4);
    EXPECT_EQ(openedIn[0], home) << "not the working folder " << qPrintable(cwd);
    EXPECT_EQ(openedIn[1], home);
    EXPECT_EQ(openedIn[2], jazz);
    EXPECT_EQ(openedIn[3], home);  // the one chosen is gone
}

TEST(FolderPath, SeparatorIsAppendedEvenToARoot) {
    EXPECT_EQ(storedFolderPath(QDir::rootPath()), QDir::toNativeSeparators(QDir::rootPath()) + QDir::separator());
    EXPECT_EQ(storedFolderPath("/music/jazz"), QDir::toNativeSeparators("/music/jazz") + QDir::separator());
}

}  // namespace
