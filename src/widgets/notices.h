#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "widgets/message_title.h"

class QMessageBox;
class QWidget;
class ProblemsWindow;

// How the main window tells the user that something went wrong. The windows call these;
// tests replace them to see what would have been shown.
class Notices {
public:
    explicit Notices(QWidget* owner = nullptr);
    virtual ~Notices();
    void setOwner(QWidget* owner) { owner_ = owner; }

    // A failure the user must acknowledge (a statement against the library failed).
    virtual void error(const QString& text);
    // A track that could not be played; goesOn says whether the list went on to another
    // track. One window collects them all; it stays cheap however many come.
    virtual void trackProblem(const QString& text, bool goesOn);
    // Marked folders that the last build had to leave out.
    virtual void skippedFolders(const QStringList& lines);
    // The sound server stopped answering (gone), or answers again or was given up (!gone).
    // Shown beside the window without taking the focus, and taken down again on its own.
    virtual void outputGone(bool gone);
    // Something the user should know that needs no answer (a drop that was not taken): a box
    // beside the window that leaves the focus where it is. The latest replaces the one before.
    virtual void note(const QString& text);

private:
    QWidget* owner_;
    void showProblems();

    QPointer<ProblemsWindow> problems_;
    QPointer<QMessageBox> skipped_;
    QPointer<QMessageBox> outputGone_;
    QPointer<QMessageBox> note_;
    QStringList pendingProblems_;  // not in the window yet
    int problemCount_ = 0;         // since the window was opened
    bool lastGoesOn_ = true;
    QTimer problemsFlush_;  // puts the pending lines in, a few times a second at most
};
