#include "app/notices.h"

#include <QMessageBox>

QString messageTitle() { return QStringLiteral("Ｍｅｌｏｖａ"); }

Notices::~Notices() { delete problems_.data(); }

void Notices::error(const QString& text) {
    QMessageBox box(QMessageBox::Critical, messageTitle(), text, QMessageBox::Ok, owner_);
    box.exec();
}

void Notices::trackProblem(const QString& text) {
    // Non-modal, so playback goes on; later problems are added to the same window.
    constexpr int kKeep = 50;
    if (!problems_) {
        problemLines_.clear();
        problems_ = new QMessageBox(QMessageBox::Warning, messageTitle(), QString(), QMessageBox::Ok, owner_);
        problems_->setAttribute(Qt::WA_DeleteOnClose);
        problems_->setModal(false);
        problems_->setWindowModality(Qt::NonModal);
    }
    problemLines_.append(text);
    while (problemLines_.size() > kKeep) problemLines_.removeFirst();
    problems_->setText(QStringLiteral("再生できないファイルがありました。飛ばして次へ進みます。"));
    problems_->setInformativeText(problemLines_.join(QStringLiteral("\n\n")));
    problems_->show();
}

void Notices::skippedFolders(const QStringList& lines) {
    auto* box = new QMessageBox(QMessageBox::Warning, messageTitle(),
                                QStringLiteral("次のフォルダは読み込めなかったため、飛ばしました。"), QMessageBox::Ok,
                                owner_);
    box->setInformativeText(lines.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}
