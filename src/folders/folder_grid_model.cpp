#include "folders/folder_grid_model.h"

#include <QBrush>
#include <QColor>

#include "widgets/path_text.h"

namespace {

QColor toQColor(int colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

}  // namespace

QString FolderGridModel::text(int r, int c) const {
    if (!valid(r, c)) return QString();
    const auto it = texts_.constFind(key(r, c));
    if (it != texts_.constEnd()) return *it;
    if (r >= 1 && r - 1 < listedRows_ && c >= 1 && listed_) return listed_(r - 1, c - 1);
    return QString();
}

void FolderGridModel::setText(int r, int c, const QString& text) {
    if (!valid(r, c)) return;
    texts_.insert(key(r, c), text);
    changed(r, c, Qt::DisplayRole);
}

int FolderGridModel::colour(int r, int c) const {
    return valid(r, c) ? colours_.value(key(r, c), kNoColour) : kNoColour;
}

void FolderGridModel::setColour(int r, int c, int colour) {
    if (!valid(r, c)) return;
    if (colour == kNoColour)
        colours_.remove(key(r, c));
    else
        colours_.insert(key(r, c), colour);
    changed(r, c, Qt::BackgroundRole);
}

void FolderGridModel::changed(int r, int c, int role) {
    if (r == 0) {
        emit headerDataChanged(Qt::Horizontal, c, c);
        return;
    }
    const QModelIndex i = index(r - 1, c);
    emit dataChanged(i, i, {role});
}

void FolderGridModel::dropFrom(int r) {
    const quint64 first = key(r, 0);
    texts_.removeIf([first](const auto& kv) { return kv.key() >= first; });
    colours_.removeIf([first](const auto& kv) { return kv.key() >= first; });
}

void FolderGridModel::setTableRows(int n) {
    n = std::max(n, 0);
    if (n < rows_) {
        beginRemoveRows({}, n, rows_ - 1);
        rows_ = n;
        listedRows_ = std::min(listedRows_, n);
        if (listedRows_ == 0) listed_ = nullptr;
        dropFrom(n + 1);
        endRemoveRows();
    } else if (n > rows_) {
        beginInsertRows({}, rows_, n - 1);
        rows_ = n;
        endInsertRows();
    }
}

void FolderGridModel::showRows(int count, RowTexts text) {
    beginResetModel();
    dropFrom(1);
    rows_ = std::max(count, 0);
    listedRows_ = text ? rows_ : 0;
    listed_ = listedRows_ ? std::move(text) : nullptr;
    endResetModel();
}

QVariant FolderGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    const int r = index.row() + 1;
    const int c = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            const QString t = text(r, c);
            return t.isNull() ? QVariant() : QVariant(t);
        }
        case Qt::BackgroundRole:
        case kColourRole: {
            const int colour = this->colour(r, c);
            if (colour == kNoColour) return QVariant();
            return role == kColourRole ? QVariant(colour) : QVariant(QBrush(toQColor(colour)));
        }
        case Qt::ToolTipRole: {
            // The whole title and folder of the row, which the columns may cut short.
            const QString title = text(r, 1), folder = text(r, 2);
            if (title.isEmpty() && folder.isEmpty()) return QVariant();
            return plainToolTip({title, leftToRightPath(folder)});
        }
        default:
            return QVariant();
    }
}

QVariant FolderGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kCols) return QVariant();
    if (role == Qt::DisplayRole) return text(0, section);
    if (role == Qt::BackgroundRole && colour(0, section) != kNoColour) return QBrush(toQColor(colour(0, section)));
    return QVariant();
}

Qt::ItemFlags FolderGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
