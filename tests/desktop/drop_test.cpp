// Folders dragged from a file manager onto the folder list.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include "folders/form2.h"
#include "support/fixtures.h"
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
    const Drag d = dragOnto(f.window->folderGrid_, &mime);
    EXPECT_TRUE(d.entered);
    EXPECT_TRUE(d.dropped);
    EXPECT_EQ(d.action, Qt::CopyAction) << "the folder is left where it is";
    Form2* dialog = f.window->registration();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->folderLabel_->text(), storedFolderPath(folder));
    EXPECT_EQ(dialog->titleEdit_->text(), QString());
    EXPECT_FALSE(f.window->isEnabled());
    EXPECT_TRUE(QDir(folder).exists());

    // One click on OK registers it.
    dialog->titleEdit_->setText("夏");
    f.click(dialog->okButton_);
    EXPECT_EQ(f.window->folderGrid_->textMatrix(1, 1), "夏");
    EXPECT_EQ(f.window->folderGrid_->textMatrix(1, 2), storedFolderPath(folder));
}

TEST(Drop, AnythingButOneLocalFolderIsRefused) {
    WindowFixture f;
    const QString folder = f.folderWith("a", {"x.wav"});
    const QString other = f.folderWith("b", {});
    const struct {
        const char* name;
        QList<QUrl> urls;
        QString text;
    } cases[] = {
        {"a file", {QUrl::fromLocalFile(folder + "/x.wav")}, {}},
        {"two folders", {QUrl::fromLocalFile(folder), QUrl::fromLocalFile(other)}, {}},
        {"a folder that is gone", {QUrl::fromLocalFile(folder + "/gone")}, {}},
        {"a web address", {QUrl("https://example.invalid/music/")}, {}},
        {"plain text naming a folder", {}, folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        if (!c.urls.isEmpty()) mime.setUrls(c.urls);
        if (!c.text.isEmpty()) mime.setText(c.text);
        QSignalSpy dropped(f.window->folderGrid_, &FolderGrid::folderDropped);
        const Drag d = dragOnto(f.window->folderGrid_, &mime);
        EXPECT_FALSE(d.entered);
        EXPECT_EQ(dropped.count(), 0);
        EXPECT_FALSE(f.window->registration());
        EXPECT_TRUE(f.window->isEnabled());
    }
}

}  // namespace
