#include "folders/registration_dialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWindow>

#include "library/librarydb.h"
#include "widgets/caption_fit.h"
#include "widgets/fonts.h"
#include "widgets/layout.h"
#include "widgets/notices.h"

namespace {

// The dialog's design: its size, its place against the main window and every control's place
// and size, in twips, by the control's design name (registration_dialog.h maps those names to
// the members). The layout test checks the built dialog against coordinates of its own.
constexpr int kDialogWidth = 6975;
constexpr int kDialogHeight = 1935;
constexpr int kBelowMainWindow = 1200;  // from the main window's outer top edge, on its left edge

// clang-format off
constexpr ControlPlace kDialogPlaces[] = {
    // name        left   top  width height
    // The title: its heading and the box it is typed in.
    {"Label1_1",    120,   120, 2295,  255},
    {"Text2",       120,   360, 6735,  270},
    // The folder: its heading, the folder chosen and the button that opens the chooser.
    {"Label1_0",    120,   780, 2295,  255},
    {"Label2",      120,  1020, 6255,  270},
    {"Command2",   6480,  1020,  375,  255},
    // OK and cancel.
    {"Command1",   4800,  1440,  975,  375},
    {"Command3",   5880,  1440,  975,  375},
};
// clang-format on

consteval const ControlPlace& dialogPlace(std::string_view name) { return placeIn(kDialogPlaces, name); }

}  // namespace

RegistrationDialog::RegistrationDialog(QWidget* mainWindow, library::LibraryDb& db, FolderChooser chooser,
                                       std::function<void()> gridset, Notices* notices, QString* lastChosen)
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
    resize(twips(kDialogWidth), twips(kDialogHeight));
    setFont(windowFont());  // sized to the boxes, not to the desktop's text

    titleHeading_ = place(new QLabel(QStringLiteral("タイトル"), this), dialogPlace("Label1_1"));
    titleHeading_->setFont(layoutFont(11.25));
    titleEdit_ = place(new QLineEdit(this), dialogPlace("Text2"));
    folderHeading_ = place(new QLabel(QStringLiteral("フォルダ"), this), dialogPlace("Label1_0"));
    folderHeading_->setFont(layoutFont(11.25));
    folderLabel_ = place(new QLabel(this), dialogPlace("Label2"));
    folderLabel_->setFrameStyle(QFrame::Box | QFrame::Plain);
    folderLabel_->setLineWidth(1);
    chooseButton_ = place(new QPushButton(QStringLiteral(">"), this), dialogPlace("Command2"));
    okButton_ = place(new QPushButton(QStringLiteral("Ｏ Ｋ"), this), dialogPlace("Command1"));
    cancelButton_ = place(new QPushButton(QStringLiteral("キャンセル"), this), dialogPlace("Command3"));
    for (QPushButton* b : {okButton_, chooseButton_, cancelButton_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    fitCaptions({okButton_, cancelButton_});
    fitCaptions({chooseButton_});
    for (QLabel* l : {folderHeading_, titleHeading_, folderLabel_}) l->setFocusPolicy(Qt::NoFocus);
    setTabOrder(titleEdit_, chooseButton_);
    setTabOrder(chooseButton_, okButton_);
    setTabOrder(okButton_, cancelButton_);

    connect(okButton_, &QPushButton::clicked, this, &RegistrationDialog::okClicked);
    connect(chooseButton_, &QPushButton::clicked, this, &RegistrationDialog::chooseClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &RegistrationDialog::cancelClicked);

    placeBelowMain();
    titleEdit_->setFocus();
    // A dialog transient for the main window: the window manager keeps it above that window,
    // so a click on the disabled main window cannot bury it.
    setWindowFlag(Qt::Dialog);
    if (QWindow* main = mainWindow_->windowHandle()) {
        winId();
        windowHandle()->setTransientParent(main);
    }
}

void RegistrationDialog::placeBelowMain() {
    const QPoint origin = mainWindow_->pos();
    move(origin.x(), origin.y() + twips(kBelowMainWindow));
}

void RegistrationDialog::setChosenFolder(const QString& folder) { folderLabel_->setText(folder); }

void RegistrationDialog::chooseClicked() {
    const QString chosen = chooser_(this);
    if (chosen.isEmpty()) return;
    folderLabel_->setText(chosen);
    if (lastChosen_) *lastChosen_ = chosen;
}

QString RegistrationDialog::chooserStart() const {
    if (lastChosen_ && !lastChosen_->isEmpty() && QFileInfo(*lastChosen_).isDir()) return *lastChosen_;
    return QDir::homePath();
}

void RegistrationDialog::okClicked() {
    // A title is never stored empty (the folder table holds none): an empty one becomes one blank,
    // which the title box then shows, so the user sees what was registered.
    if (titleEdit_->text().isEmpty()) titleEdit_->setText(QStringLiteral(" "));
    if (folderLabel_->text().isEmpty()) return;
    try {
        db_.execute(library::Stmt::folderins, {titleEdit_->text(), folderLabel_->text()});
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

void RegistrationDialog::cancelClicked() {
    mainWindow_->setEnabled(true);
    close();
}

void RegistrationDialog::closeEvent(QCloseEvent* event) {
    mainWindow_->setEnabled(true);
    // The keys go back to the main window, to the control they left it from, whatever the
    // window manager gives the focus to when a dialog goes.
    mainWindow_->activateWindow();
    event->accept();
}

QString storedFolderPath(const QString& chosen) { return QDir::toNativeSeparators(chosen) + QDir::separator(); }

QString chooseFolderWithDialog(QWidget* owner) {
    // Not the program's working folder, which means nothing to someone who started it from a menu.
    const auto* dialog = qobject_cast<const RegistrationDialog*>(owner);
    const QString start = dialog ? dialog->chooserStart() : QDir::homePath();
    const QString chosen = QFileDialog::getExistingDirectory(owner, QString(), start, QFileDialog::ShowDirsOnly);
    return chosen.isEmpty() ? QString() : storedFolderPath(chosen);
}
