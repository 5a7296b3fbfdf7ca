#include "app/notices.h"

#include <QApplication>
#include <QMessageBox>

QString messageTitle() { return QStringLiteral("Ｍｅｌｏｖａ"); }

Notices::~Notices() {
    delete problems_.data();
    delete skipped_.data();
}

namespace {

// A window of its own: a child of the main window would be disabled with it while the
// registration dialog is open. It does not keep the program running once the main window
// has closed.
QMessageBox* freeStandingBox(QMessageBox::Icon icon, const QString& text, QWidget* near) {
    auto* box = new QMessageBox(icon, messageTitle(), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowModality(Qt::NonModal);
    if (near) box->move(near->frameGeometry().center() - QPoint(box->sizeHint().width() / 2, box->sizeHint().height() / 2));
    return box;
}

}  // namespace

void Notices::error(const QString& text) {
    QWidget* parent = owner_ && owner_->isEnabled() ? owner_ : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, messageTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

void Notices::trackProblem(const QString& text) {
    // Non-modal, so playback goes on; later problems are added to the same window.
    constexpr int kKeep = 50;
    if (!problems_) {
        problemLines_.clear();
        problems_ = freeStandingBox(QMessageBox::Warning, QString(), owner_);
        problems_->setAttribute(Qt::WA_DeleteOnClose);
    }
    problemLines_.append(text);
    while (problemLines_.size() > kKeep) problemLines_.removeFirst();
    problems_->setText(QStringLiteral("再生できないファイルがありました。飛ばして次へ進みます。"));
    problems_->setInformativeText(problemLines_.join(QStringLiteral("\n\n")));
    problems_->show();
}

void Notices::skippedFolders(const QStringList& lines) {
    delete skipped_.data();  // the latest build's list replaces the one before
    QMessageBox* box =
        freeStandingBox(QMessageBox::Warning, QStringLiteral("次のフォルダは読み込めなかったため、飛ばしました。"), owner_);
    box->setInformativeText(lines.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    skipped_ = box;
    box->show();
}
