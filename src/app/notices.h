#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>

class QMessageBox;
class QWidget;

// How the main window tells the user that something went wrong. The windows call these;
// tests replace them to see what would have been shown.
class Notices {
public:
    explicit Notices(QWidget* owner = nullptr) : owner_(owner) {}
    virtual ~Notices();
    void setOwner(QWidget* owner) { owner_ = owner; }

    // A failure the user must acknowledge (a statement against the library failed).
    virtual void error(const QString& text);
    // A track that could not be played while the list goes on: one window collects them all.
    virtual void trackProblem(const QString& text);
    // Marked folders that the last build had to leave out.
    virtual void skippedFolders(const QStringList& lines);

private:
    QWidget* owner_;
    QPointer<QMessageBox> problems_;
    QPointer<QMessageBox> skipped_;
    QStringList problemLines_;
};

// The title of the program's own message boxes.
QString messageTitle();
