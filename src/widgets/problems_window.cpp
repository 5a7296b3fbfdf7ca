#include "widgets/problems_window.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStyle>
#include <QVBoxLayout>

#include "widgets/notices.h"

QVariant ProblemRows::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size()) return {};
    return rows_[index.row()];
}

void ProblemRows::append(const QStringList& batch) {
    if (batch.isEmpty()) return;
    const int keepNew = std::min<int>(int(batch.size()), kKeep);
    const int drop = std::max(0, int(rows_.size()) + keepNew - kKeep);
    if (drop > 0) {
        beginRemoveRows({}, 0, drop - 1);
        rows_.remove(0, drop);
        endRemoveRows();
    }
    beginInsertRows({}, int(rows_.size()), int(rows_.size()) + keepNew - 1);
    for (qsizetype i = batch.size() - keepNew; i < batch.size(); ++i) rows_.append(batch[i]);
    endInsertRows();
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

QStringList ProblemsWindow::rows() const {
    QStringList out;
    for (int i = 0; i < rows_.rowCount(); ++i) out << rows_.data(rows_.index(i), Qt::DisplayRole).toString();
    return out;
}
