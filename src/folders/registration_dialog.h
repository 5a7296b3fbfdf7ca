#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

class Notices;
namespace library {
class LibraryDb;
}

// Registers one folder under a title (objectName Form2, its design name). Shown as an ordinary window while the main
// window is disabled; every way of closing it enables the main window again.
class RegistrationDialog : public QWidget {
    Q_OBJECT
public:
    using FolderChooser = std::function<QString(QWidget* owner)>;  // empty result: cancelled

    // lastChosen, when given, keeps the folder last chosen across openings of the dialog (the
    // main window holds it for the run); the chooser opens there.
    RegistrationDialog(QWidget* mainWindow, library::LibraryDb& db, FolderChooser chooser,
                       std::function<void()> gridset, Notices* notices, QString* lastChosen = nullptr);

    // Where the folder chooser opens: the folder last chosen in this run, while it exists,
    // else the user's home folder.
    QString chooserStart() const;

    // Shows folder (as stored, with the separator) as the chosen one, as a folder dropped on the
    // list does; where the chooser opens stays as it was.
    void setChosenFolder(const QString& folder);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The controls. Each one's objectName is its name in the design, by which the tests and the
    // accessibility tree find it: titleHeading_ Label1_1, titleEdit_ Text2, folderHeading_
    // Label1_0, folderLabel_ Label2, chooseButton_ Command2, okButton_ Command1, cancelButton_
    // Command3.
    QLabel* titleHeading_;       // "タイトル"
    QLineEdit* titleEdit_;       // the title to register the folder under
    QLabel* folderHeading_;      // "フォルダ"
    QLabel* folderLabel_;        // the chosen folder, as stored (with the separator)
    QPushButton* chooseButton_;  // ">": opens the folder chooser
    QPushButton* okButton_;      // "Ｏ Ｋ": registers the folder and closes
    QPushButton* cancelButton_;  // "キャンセル": closes, registering nothing

    void placeBelowMain();
    void okClicked();
    void chooseClicked();
    void cancelClicked();

    QWidget* mainWindow_;
    library::LibraryDb& db_;
    FolderChooser chooser_;
    std::function<void()> gridset_;
    Notices* notices_;
    QString* lastChosen_;
};

// The system's folder chooser, owned by owner with an empty title, opening where owner's
// chooserStart() says when owner is the registration dialog, else in the home folder. Returns
// the chosen folder with the separator appended, or an empty text when the user cancels.
QString chooseFolderWithDialog(QWidget* owner);
// The path as stored: the chosen folder's native path followed by the separator.
QString storedFolderPath(const QString& chosen);
