// Folders dragged from a file manager onto the folder list.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include "folders/registration_dialog.h"
#include "support/fixtures.h"
#include "support/wait.h"
#include "support/window_fixture.h"

namespace {

struct Drag {
    bool entered = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Enters, moves over and drops on the list's rows area, as a drag from outside does.
Drag dragOnto(FolderGrid* grid, QMimeData* mime) {
    QWidget* target = grid->viewport();
    const QPointF at(target->width() / 2, target->height() / 2);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    Drag d;
    QDragEnterEvent enter(at.toPoint(), offered, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    d.entered = enter.isAccepted();
    if (!d.entered) return d;  // the pointer shows the drop refused; no move or drop follows
    QDragMoveEvent move(at.toPoint(), offered, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(at, offered, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    d.dropped = move.isAccepted() && drop.isAccepted();
    d.action = drop.dropAction();
    return d;
}

TEST(Drop, FolderOpensTheRegistrationWithItChosen) {
    WindowFixture f;
    const QString folder = f.folderWith("夏 の曲", {"a.wav"});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folder)});
    const Drag d = dragOnto(f.ui.folderGrid, &mime);
    EXPECT_TRUE(d.entered);
    EXPECT_TRUE(d.dropped);
    EXPECT_EQ(d.action, Qt::CopyAction) << "the folder is left where it is";
    RegistrationDialog* dialog = f.window->registration();
    ASSERT_TRUE(dialog);
    const DialogControls dlg(*dialog);
    EXPECT_EQ(dlg.folderLabel->text(), storedFolderPath(QDir::cleanPath(folder)));
    EXPECT_EQ(dlg.titleEdit->text(), QString());
    EXPECT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(QDir(folder).exists());

    // One click on OK registers it.
    dlg.titleEdit->setText("夏");
    f.click(dlg.okButton);
    EXPECT_EQ(f.ui.folderGrid->textMatrix(1, 1), "夏");
    EXPECT_EQ(f.ui.folderGrid->textMatrix(1, 2), storedFolderPath(QDir::cleanPath(folder)));
}

// A file stands for its folder: dropping a track (or any file) registers the folder it is in.
TEST(Drop, FilesOpenTheRegistrationWithTheirFolderChosen) {
    WindowFixture f;
    const QString folder = f.folderWith("春 の曲", {"01 春.wav", "02 夏.WAV", "notes.txt"});
    const QString inner = f.folderWith("春 の曲/inner", {});
    const struct {
        const char* name;
        QStringList paths;  // under folder
    } cases[] = {
        {"a WAV file", {"01 春.wav"}},
        {"another file", {"notes.txt"}},
        {"files of one folder", {"01 春.wav", "02 夏.WAV", "notes.txt"}},
        {"the folder and a file in it", {"", "01 春.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : c.paths) urls << QUrl::fromLocalFile(folder + p);
        mime.setUrls(urls);
        const Drag d = dragOnto(f.ui.folderGrid, &mime);
        EXPECT_TRUE(d.dropped);
        EXPECT_EQ(d.action, Qt::CopyAction);
        RegistrationDialog* dialog = f.window->registration();
        ASSERT_TRUE(dialog);
        const DialogControls dlg(*dialog);
        EXPECT_EQ(dlg.folderLabel->text(), storedFolderPath(QDir::cleanPath(folder)));
        f.click(dlg.cancelButton);
        ASSERT_TRUE(waitUntil([&] { return !f.window->registration(); }));
    }
    EXPECT_TRUE(f.notices.notes.isEmpty());
    EXPECT_TRUE(QDir(inner).exists());
}

// Several folders are taken, and the user is told, without a box to answer, that one is
// registered at a time; nothing opens.
TEST(Drop, SeveralFoldersAreSaidToBeTooMany) {
    WindowFixture f;
    const QString a = f.folderWith("a", {"x.wav"});
    const QString b = f.folderWith("b", {"y.wav"});
    const QString c = f.folderWith("c", {});
    const struct {
        const char* name;
        QList<QUrl> urls;
        int folders;
    } cases[] = {
        {"two folders", {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}, 2},
        {"files of two folders", {QUrl::fromLocalFile(a + "x.wav"), QUrl::fromLocalFile(b + "y.wav")}, 2},
        {"three, a file among them",
         {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b + "y.wav"), QUrl::fromLocalFile(c)},
         3},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        f.notices.notes.clear();
        QMimeData mime;
        mime.setUrls(cs.urls);
        QSignalSpy dropped(f.ui.folderGrid, &FolderGrid::folderDropped);
        const Drag d = dragOnto(f.ui.folderGrid, &mime);
        EXPECT_TRUE(d.dropped);
        EXPECT_EQ(dropped.count(), 0);
        EXPECT_FALSE(f.window->registration());
        EXPECT_TRUE(f.window->isEnabled());
        ASSERT_EQ(f.notices.notes.size(), 1);
        EXPECT_TRUE(f.notices.notes[0].contains(QStringLiteral("一つ"))) << qPrintable(f.notices.notes[0]);
        EXPECT_TRUE(f.notices.notes[0].contains(QString::number(cs.folders))) << qPrintable(f.notices.notes[0]);
    }
}

TEST(Drop, AnythingButLocalFoldersAndFilesIsRefused) {
    WindowFixture f;
    const QString folder = f.folderWith("a", {"x.wav"});
    const struct {
        const char* name;
        QList<QUrl> urls;
        QString text;
    } cases[] = {
        {"a folder that is gone", {QUrl::fromLocalFile(folder + "/gone")}, {}},
        {"a web address", {QUrl("https://example.invalid/music/")}, {}},
        {"a folder and a web address", {QUrl::fromLocalFile(folder), QUrl("https://example.invalid/a.wav")}, {}},
        {"plain text naming a folder", {}, folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        if (!c.urls.isEmpty()) mime.setUrls(c.urls);
        if (!c.text.isEmpty()) mime.setText(c.text);
        QSignalSpy dropped(f.ui.folderGrid, &FolderGrid::folderDropped);
        const Drag d = dragOnto(f.ui.folderGrid, &mime);
        EXPECT_FALSE(d.entered);
        EXPECT_EQ(dropped.count(), 0);
        EXPECT_FALSE(f.window->registration());
        EXPECT_TRUE(f.window->isEnabled());
    }
    EXPECT_TRUE(f.notices.notes.isEmpty());
}

}  // namespace
