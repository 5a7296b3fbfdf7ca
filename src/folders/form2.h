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

// Registers one folder under a title. Shown as an ordinary window while the main window
// is disabled; every way of closing it enables the main window again.
class Form2 : public QWidget {
    Q_OBJECT
public:
    using FolderChooser = std::function<QString(QWidget* owner)>;  // empty result: cancelled

    // lastChosen, when given, keeps the folder last chosen across openings of the dialog (the
    // main window holds it for the run); the chooser opens there.
    Form2(QWidget* mainWindow, library::LibraryDb& db, FolderChooser chooser, std::function<void()> gridset,
          Notices* notices, QString* lastChosen = nullptr);

    // Where the folder chooser opens: the folder last chosen in this run, while it exists,
    // else the user's home folder.
    QString chooserStart() const;

    QLabel* Label1_0;  // "フォルダ"
    QLabel* Label1_1;  // "タイトル"
    QLineEdit* Text2;
    QLabel* Label2;
    QPushButton* Command1;  // Ｏ Ｋ
    QPushButton* Command2;  // >
    QPushButton* Command3;  // キャンセル

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void placeBelowMain();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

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
