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
        f.click(f.window->addButton_);
        RegistrationDialog* d = f.window->registration();
        EXPECT_TRUE(d);
        return d;
    }
    QStringList titles() {
        QStringList out;
        for (int r = 1; r < f.window->folderGrid_->rows(); ++r) out << f.window->folderGrid_->textMatrix(r, 1);
        return out;
    }
};

TEST_F(Registration, LayoutAndPlacementBelowTheMainWindow) {
    f.window->move(130, 90);
    RegistrationDialog* d = open();
    EXPECT_EQ(d->windowTitle(), "フォルダ指定");
    EXPECT_EQ(d->size(), QSize(465, 129));
    EXPECT_EQ(d->pos(), f.window->pos() + QPoint(0, 80));
    EXPECT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(d->isEnabled());
    const struct {
        QWidget* w;
        QRect r;
    } places[] = {{d->titleHeading_, {8, 8, 153, 17}},   {d->titleEdit_, {8, 24, 449, 18}},
                  {d->folderHeading_, {8, 52, 153, 17}}, {d->folderLabel_, {8, 68, 417, 18}},
                  {d->chooseButton_, {432, 68, 25, 17}}, {d->okButton_, {320, 96, 65, 25}},
                  {d->cancelButton_, {392, 96, 65, 25}}};
    for (const auto& p : places) EXPECT_EQ(p.w->geometry(), p.r) << qPrintable(p.w->objectName());
    EXPECT_EQ(d->okButton_->text(), "Ｏ Ｋ");
    EXPECT_EQ(d->cancelButton_->text(), "キャンセル");
    EXPECT_EQ(d->chooseButton_->text(), ">");
    QWidget* at = d->titleEdit_;
    for (QWidget* next : {static_cast<QWidget*>(d->chooseButton_), static_cast<QWidget*>(d->okButton_),
                          static_cast<QWidget*>(d->cancelButton_)}) {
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
        d->titleEdit_->setText(c.typed);
        f.chosenFolder = QStringLiteral("/music/%1/").arg(n);
        f.click(d->chooseButton_);
        EXPECT_EQ(d->folderLabel_->text(), f.chosenFolder);
        f.click(d->okButton_);
        f.settle();
        EXPECT_TRUE(f.window->isEnabled());
        EXPECT_FALSE(f.window->registration());
        EXPECT_TRUE(titles().contains(c.stored)) << qPrintable(c.typed);
        EXPECT_EQ(f.window->folderCountLabel_->text(), QStringLiteral("%1件").arg(++n));
    }
}

TEST_F(Registration, OkWithoutAFolderIsRefusedSilently) {
    RegistrationDialog* d = open();
    f.click(d->okButton_);
    EXPECT_EQ(d->titleEdit_->text(), " ");
    f.click(d->okButton_);
    EXPECT_EQ(d->titleEdit_->text(), " ");
    EXPECT_EQ(f.window->registration(), d);
    EXPECT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(titles().value(0).isEmpty());
    EXPECT_TRUE(f.notices.errors.isEmpty());
}

TEST_F(Registration, ChooserReplacesKeepsOnCancel) {
    RegistrationDialog* d = open();
    f.chosenFolder = "/a/";
    f.click(d->chooseButton_);
    f.chosenFolder = "/b/";
    f.click(d->chooseButton_);
    EXPECT_EQ(d->folderLabel_->text(), "/b/");
    f.chosenFolder = "";
    f.click(d->chooseButton_);
    EXPECT_EQ(d->folderLabel_->text(), "/b/");
}

TEST_F(Registration, CancelAndCloseBoxStoreNothingAndEnableTheMainWindow) {
    for (bool closeBox : {false, true}) {
        RegistrationDialog* d = open();
        d->titleEdit_->setText("x");
        f.chosenFolder = "/x/";
        f.click(d->chooseButton_);
        if (closeBox)
            d->close();
        else
            f.click(d->cancelButton_);
        f.settle();
        EXPECT_TRUE(f.window->isEnabled());
        EXPECT_EQ(f.window->folderCountLabel_->text(), "0件");
    }
    RegistrationDialog* again = open();  // every opening starts empty
    EXPECT_EQ(again->titleEdit_->text(), "");
    EXPECT_EQ(again->folderLabel_->text(), "");
}

TEST_F(Registration, TwiceShowsTwiceAndMarksAreCleared) {
    f.registerFolder("old", "/old/");
    f.clickCell(1, 1);
    for (int i = 0; i < 2; ++i) {
        RegistrationDialog* d = open();
        d->titleEdit_->setText("same");
        f.chosenFolder = "/same/";
        f.click(d->chooseButton_);
        f.click(d->okButton_);
        f.settle();
    }
    EXPECT_EQ(titles(), QStringList({"old", "same", "same"}));
    for (int r = 1; r <= 3; ++r) EXPECT_NE(f.window->folderGrid_->cellBackColorAt(r, 0), 255);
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
        f.click(f.window->addButton_);
        RegistrationDialog* d = f.window->registration();
        ASSERT_TRUE(d);
        d->titleEdit_->setText("新しいフォルダ");
        f.chosenFolder = "/music/new/";
        f.click(d->chooseButton_);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            f.click(d->okButton_);
            f.settle();
            ASSERT_EQ(f.window->registration(), d);
            EXPECT_EQ(d->titleEdit_->text(), "新しいフォルダ");
            EXPECT_EQ(d->folderLabel_->text(), "/music/new/");
            EXPECT_FALSE(f.window->isEnabled());
            ASSERT_EQ(f.notices.errors.size(), attempt);
            const QString said = f.notices.errors.last();
            EXPECT_TRUE(said.contains(QDir::toNativeSeparators(path))) << qPrintable(said);
            EXPECT_TRUE(said.contains(removed ? "削除されたか移動されました" : "置き換えられました"))
                << qPrintable(said);
            EXPECT_EQ(libfix::folderSnapshot(f.dbDir.path()), before);
        }
        EXPECT_EQ(f.window->folderCountLabel_->text(), "0件");
        f.click(d->cancelButton_);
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
        d->chooseButton_->click();
        const QString chosen = d->folderLabel_->text();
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
