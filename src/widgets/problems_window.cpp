#include "widgets/problems_window.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStyle>
#include <QVBoxLayout>

#include "widgets/message_title.h"

QString problemRow(const QString& text) {
    if (!text.startsWith(QStringLiteral("「"))) return text;
    const qsizetype close = text.indexOf(QStringLiteral("」"));
    if (close < 0) return text;
    const QString said = QStringLiteral(": ") + text.mid(1, close - 1);
    QString row = text;
    // Only where the path ends a line (a line break, the two blanks that stand for one, or the
    // end): a longer name that starts with the path is another file's.
    for (qsizetype at = row.indexOf(said, close); at >= 0; at = row.indexOf(said, at)) {
        const QString after = row.mid(at + said.size(), 2);
        if (after.isEmpty() || after.startsWith(QLatin1Char('\n')) || after == QStringLiteral("  "))
            row.remove(at, said.size());
        else
            at += said.size();
    }
    return row;
}

void ProblemRows::append(const QStringList& batch) {
    if (batch.isEmpty()) return;
    const int keepNew = std::min<int>(int(batch.size()), kKeep);
    const int drop = std::max(0, rowCount() + keepNew - kKeep);
    if (drop > 0) removeRows(0, drop);
    const int at = rowCount();
    insertRows(at, keepNew);
    for (int i = 0; i < keepNew; ++i) setData(index(at + i), problemRow(batch[batch.size() - keepNew + i]));
}

ProblemsWindow::ProblemsWindow() {
    setObjectName(QStringLiteral("problems"));
    setWindowTitle(messageTitle());
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    header_ = new QLabel(this);
    header_->setWordWrap(true);
    top->addWidget(header_, 1);
    layout->addLayout(top);
    view_ = new QListView(this);
    view_->setUniformItemSizes(true);
    view_->setModel(&rows_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);  // the rows are read, never edited
    layout->addWidget(view_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QWidget::close);
    layout->addWidget(buttons);
    resize(560, 300);
}

void ProblemsWindow::setHeader(const QString& text) { header_->setText(text); }

void ProblemsWindow::append(const QStringList& batch) {
    rows_.append(batch);
    view_->scrollToBottom();
}

QString ProblemsWindow::header() const { return header_->text(); }

QStringList ProblemsWindow::rows() const { return rows_.stringList(); }
