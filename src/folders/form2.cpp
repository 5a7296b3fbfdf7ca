#include "folders/form2.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWindow>

#include "library/librarydb.h"
#include "widgets/caption_fit.h"
#include "widgets/fonts.h"
#include "widgets/notices.h"

Form2::Form2(QWidget* mainWindow, library::LibraryDb& db, FolderChooser chooser, std::function<void()> gridset,
             Notices* notices, QString* lastChosen)
    : QWidget(nullptr),  // a window of its own: it must stay usable while the main window is disabled
      mainWindow_(mainWindow),
      db_(db),
      chooser_(std::move(chooser)),
      gridset_(std::move(gridset)),
      notices_(notices),
      lastChosen_(lastChosen) {
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("フォルダ指定"));
    resize(twips(6975), twips(1935));
    setFont(windowFont());  // sized to the boxes, not to the desktop's text

    Label1_1 = place(new QLabel(QStringLiteral("タイトル"), this), "Label1_1", 120, 120, 2295, 255);
    Label1_1->setFont(layoutFont(11.25));
    Text2 = place(new QLineEdit(this), "Text2", 120, 360, 6735, 270);
    Label1_0 = place(new QLabel(QStringLiteral("フォルダ"), this), "Label1_0", 120, 780, 2295, 255);
    Label1_0->setFont(layoutFont(11.25));
    Label2 = place(new QLabel(this), "Label2", 120, 1020, 6255, 270);
    Label2->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label2->setLineWidth(1);
    Command2 = place(new QPushButton(QStringLiteral(">"), this), "Command2", 6480, 1020, 375, 255);
    Command1 = place(new QPushButton(QStringLiteral("Ｏ Ｋ"), this), "Command1", 4800, 1440, 975, 375);
    Command3 = place(new QPushButton(QStringLiteral("キャンセル"), this), "Command3", 5880, 1440, 975, 375);
    for (QPushButton* b : {Command1, Command2, Command3}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    fitCaptions({Command1, Command3});
    fitCaptions({Command2});
    for (QLabel* l : {Label1_0, Label1_1, Label2}) l->setFocusPolicy(Qt::NoFocus);
    setTabOrder(Text2, Command2);
    setTabOrder(Command2, Command1);
    setTabOrder(Command1, Command3);

    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form2::Command3_Click);

    placeBelowMain();
    Text2->setFocus();
    // A dialog transient for the main window: the window manager keeps it above that window,
    // so a click on the disabled main window cannot bury it.
    setWindowFlag(Qt::Dialog);
    if (QWindow* main = mainWindow_->windowHandle()) {
        winId();
        windowHandle()->setTransientParent(main);
    }
}

void Form2::placeBelowMain() {
    // 1200 twips below the main window's outer top edge, on its left edge.
    const QPoint origin = mainWindow_->pos();
    move(origin.x(), origin.y() + twips(1200));
}

void Form2::Command2_Click() {
    const QString chosen = chooser_(this);
    if (chosen.isEmpty()) return;
    Label2->setText(chosen);
    if (lastChosen_) *lastChosen_ = chosen;
}

QString Form2::chooserStart() const {
    if (lastChosen_ && !lastChosen_->isEmpty() && QFileInfo(*lastChosen_).isDir()) return *lastChosen_;
    return QDir::homePath();
}

void Form2::Command1_Click() {
    // A title is never stored empty (the folder table holds none): an empty one becomes one blank,
    // which the title box then shows, so the user sees what was registered.
    if (Text2->text().isEmpty()) Text2->setText(QStringLiteral(" "));
    if (Label2->text().isEmpty()) return;
    try {
        db_.execute(library::Stmt::folderins, {Text2->text(), Label2->text()});
    } catch (const library::LibraryError& e) {
        notices_->error(e.message());
        return;  // stays open with what the user entered
    }
    try {
        gridset_();
    } catch (const library::LibraryError& e) {
        notices_->error(e.message());
    }
    mainWindow_->setEnabled(true);
    close();
}

void Form2::Command3_Click() {
    mainWindow_->setEnabled(true);
    close();
}

void Form2::closeEvent(QCloseEvent* event) {
    mainWindow_->setEnabled(true);
    // The keys go back to the main window, to the control they left it from, whatever the
    // window manager gives the focus to when a dialog goes.
    mainWindow_->activateWindow();
    event->accept();
}

QString storedFolderPath(const QString& chosen) { return QDir::toNativeSeparators(chosen) + QDir::separator(); }

QString chooseFolderWithDialog(QWidget* owner) {
    // Not the program's working folder, which means nothing to someone who started it from a menu.
    const auto* dialog = qobject_cast<const Form2*>(owner);
    const QString start = dialog ? dialog->chooserStart() : QDir::homePath();
    const QString chosen = QFileDialog::getExistingDirectory(owner, QString(), start, QFileDialog::ShowDirsOnly);
    return chosen.isEmpty() ? QString() : storedFolderPath(chosen);
}
