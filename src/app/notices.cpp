#include "app/notices.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

QString messageTitle() { return QStringLiteral("Ｍｅｌｏｖａ"); }

// The window that collects the tracks that could not be played. Lines are appended, never
// the whole text rebuilt, and only the latest ones are kept.
class ProblemsWindow : public QWidget {
public:
    static constexpr int kKeepLines = 3000;

    ProblemsWindow() {
        setObjectName(QStringLiteral("problems"));
        setWindowTitle(messageTitle());
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        auto* icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
        top->addWidget(icon, 0, Qt::AlignTop);
        header = new QLabel(this);
        header->setObjectName(QStringLiteral("header"));
        header->setWordWrap(true);
        top->addWidget(header, 1);
        layout->addLayout(top);
        lines = new QPlainTextEdit(this);
        lines->setObjectName(QStringLiteral("lines"));
        lines->setReadOnly(true);
        lines->setMaximumBlockCount(kKeepLines);
        lines->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(lines);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QWidget::close);
        layout->addWidget(buttons);
        resize(520, 300);
    }

    QLabel* header;
    QPlainTextEdit* lines;
};

Notices::Notices(QWidget* owner) : owner_(owner) {
    problemsFlush_.setSingleShot(true);
    problemsFlush_.setInterval(100);
    QObject::connect(&problemsFlush_, &QTimer::timeout, &problemsFlush_, [this] { showProblems(); });
}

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
    if (near)
        box->move(near->frameGeometry().center() - QPoint(box->sizeHint().width() / 2, box->sizeHint().height() / 2));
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
    pendingProblems_.append(text + QLatin1Char('\n'));
    while (pendingProblems_.size() > ProblemsWindow::kKeepLines / 3) pendingProblems_.removeFirst();
    if (!problemsFlush_.isActive()) problemsFlush_.start();
}

void Notices::showProblems() {
    if (!problems_) {
        problems_ = new ProblemsWindow;
        if (owner_) problems_->move(owner_->frameGeometry().center() - problems_->rect().center());
    }
    problems_->header->setText(
        (lastGoesOn_ ? QStringLiteral("再生できないファイルがありました（%1 件）。飛ばして次へ進みます。")
                     : QStringLiteral("再生できないファイルがありました（%1 件）。再生はここまでです。"))
            .arg(problemCount_));
    problems_->lines->appendPlainText(pendingProblems_.join(QLatin1Char('\n')));
    pendingProblems_.clear();
    problems_->show();
}

void Notices::skippedFolders(const QStringList& lines) {
    delete skipped_.data();  // the latest build's list replaces the one before
    QMessageBox* box = freeStandingBox(QMessageBox::Warning,
                                       QStringLiteral("次のフォルダは読み込めなかったため、飛ばしました。"), owner_);
    box->setInformativeText(lines.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    skipped_ = box;
    box->show();
}
