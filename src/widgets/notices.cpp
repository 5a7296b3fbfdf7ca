#include "widgets/notices.h"

#include <QApplication>
#include <QMessageBox>

#include "widgets/placement.h"
#include "widgets/problems_window.h"

Notices::Notices(QWidget* owner) : owner_(owner) {
    problemsFlush_.setSingleShot(true);
    problemsFlush_.setInterval(100);
    QObject::connect(&problemsFlush_, &QTimer::timeout, &problemsFlush_, [this] { showProblems(); });
}

Notices::~Notices() {
    delete problems_.data();
    delete skipped_.data();
    delete outputGone_.data();
    delete note_.data();
}

namespace {

// A window of its own: a child of the main window would be disabled with it while the
// registration dialog is open. It does not keep the program running once the main window
// has closed. It opens beside the main window, never over its buttons, and leaves the focus
// where it is: the user reads it while playback and the keys go on in the main window.
QMessageBox* freeStandingBox(QMessageBox::Icon icon, const QString& text, const QString& details, QWidget* near) {
    auto* box = new QMessageBox(icon, messageTitle(), text, QMessageBox::Ok);
    box->setInformativeText(details);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->resize(box->sizeHint());
    placeBeside(box, near, box->sizeHint());
    return box;
}

}  // namespace

void Notices::error(const QString& text) {
    QWidget* parent = owner_ && owner_->isEnabled() ? owner_ : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, messageTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

void Notices::trackProblem(const QString& text, bool goesOn) {
    // Non-modal, so playback goes on. A burst of failures costs one update of the window.
    if (!problems_ && !problemsFlush_.isActive()) {  // a fresh window: the count starts again
        problemCount_ = 0;
        pendingProblems_.clear();
    }
    ++problemCount_;
    lastGoesOn_ = goesOn;
    // One row each: the path and the reason side by side.
    pendingProblems_.append(QString(text).replace(QLatin1Char('\n'), QStringLiteral("  ")));
    if (pendingProblems_.size() > 2 * ProblemRows::kKeep) pendingProblems_.remove(0, ProblemRows::kKeep);
    if (!problemsFlush_.isActive()) problemsFlush_.start();
}

void Notices::showProblems() {
    if (!problems_) {
        problems_ = new ProblemsWindow;
        placeBeside(problems_, owner_, ProblemsWindow::kLeast);
    }
    problems_->setHeader((lastGoesOn_
                              ? QStringLiteral("再生できないファイルがありました（%1 件）。飛ばして次へ進みます。")
                              : QStringLiteral("再生できないファイルがありました（%1 件）。再生はここまでです。"))
                             .arg(problemCount_));
    problems_->append(pendingProblems_);
    pendingProblems_.clear();
    problems_->show();
}

void Notices::skippedFolders(const QStringList& lines) {
    delete skipped_.data();  // the latest build's list replaces the one before
    QMessageBox* box =
        freeStandingBox(QMessageBox::Warning, QStringLiteral("次のフォルダは読み込めなかったため、飛ばしました。"),
                        lines.join(QLatin1Char('\n')), owner_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    skipped_ = box;
    box->show();
}

void Notices::outputGone(bool gone) {
    if (!gone) {
        delete outputGone_.data();
        return;
    }
    if (outputGone_) return;
    QMessageBox* box =
        freeStandingBox(QMessageBox::Warning, QStringLiteral("サウンドサーバーが応答しません。"),
                        QStringLiteral("応答が戻りしだい、聞いていたところから再生を続けます。"), owner_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    outputGone_ = box;
    box->show();
}

void Notices::note(const QString& text) {
    delete note_.data();
    QMessageBox* box = freeStandingBox(QMessageBox::Information, text, QString(), owner_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    note_ = box;
    box->show();
}
