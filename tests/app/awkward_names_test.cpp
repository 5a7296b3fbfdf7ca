#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "support/window_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QStringList trackList(const MainWindow& w) {
    QStringList out;
    library::Cursor c = *w.trackcursor();
    for (c.moveFirst(); !c.eof(); c.moveNext()) out << c.fields(0);
    return out;
}

// Titles, folders and file names that a statement built by pasting text would trip over.
TEST(AwkwardNames, RegisterListPlayAndDeleteKeepEveryCharacter) {
    WindowFixture f;
    const QString title = "'); DROP TABLE フォルダ; -- \"Rock 'n' Roll\" 🎵";
    QString deep = "it's; \"here\" 日本語 🎵";
    while (deep.toUtf8().size() < 300) deep += "/長いフォルダ名 long folder";  // over 255 bytes of path
    const QStringList names = {"a 'quoted'.wav", "b \"double\"; semi.wav", "c '); DROP TABLE データ; --.wav",
                               "d 日本語 🎶.wav"};
    const QString folder = f.folderWith(deep, names);

    f.click(f.ui.addButton);
    RegistrationDialog* d = f.window->registration();
    ASSERT_TRUE(d);
    const DialogControls dlg(*d);
    dlg.titleEdit->setText(title);
    f.chosenFolder = folder;
    f.click(dlg.chooseButton);
    f.click(dlg.okButton);
    f.settle();
    ASSERT_EQ(f.ui.folderGrid->rows(), 2);
    EXPECT_EQ(f.ui.folderGrid->textMatrix(1, 1), title);
    EXPECT_EQ(f.ui.folderGrid->textMatrix(1, 2), folder);

    f.clickCell(1, 0);
    f.click(f.ui.playButton);
    f.settle();
    QStringList want;
    for (const QString& n : names) want << folder + n;
    EXPECT_EQ(trackList(*f.window), want);
    ASSERT_EQ(f.player.started.size(), 1);
    EXPECT_EQ(f.player.started[0], folder + names[0]);
    EXPECT_TRUE(QFileInfo::exists(f.player.started[0]));
    EXPECT_EQ(f.ui.fileNameLabel->text(), " " + folder + names[0]);

    answerNextBox(QMessageBox::Yes);
    f.clickCell(1, 1);
    f.click(f.ui.deleteButton);
    EXPECT_EQ(f.ui.folderCountLabel->text(), "0件");
}

#ifndef _WIN32
TEST(AwkwardNames, AFileNameThatIsNotUtf8IsReportedNotMangled) {
    WindowFixture f;
    const QString folder = f.folderWith("bytes", {"good.wav"});
    const QByteArray bad = QFile::encodeName(folder) + QByteArray("bad\xff\xfe name.wav");
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    f.registerFolder("b", folder);
    f.clickCell(1, 1);
    f.click(f.ui.playButton);
    f.settle();
    EXPECT_EQ(trackList(*f.window), QStringList({folder + "good.wav"}));
    ASSERT_EQ(f.notices.skipped.size(), 1);
    EXPECT_TRUE(f.notices.skipped[0].contains("名前を読み取れない"));
    ::unlink(bad.constData());  // the temporary folder cannot name it either
}
#endif

}  // namespace
