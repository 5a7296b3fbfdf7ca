#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <functional>

// The cells behind FolderGrid, in the grid's own addressing: row 0 is the header row, rows
// 1..n are the table's rows 0..n-1. The ordinary rows' texts come from a function given for
// the whole list at once (the folder list as read) and are made only when asked for; what is
// set afterwards, and every colour, is kept on top of it per cell. Window thread only.
class FolderGridModel : public QAbstractTableModel {
public:
    static constexpr int kCols = 3;
    static constexpr int kColourRole = Qt::UserRole + 1;  // the colour as the window set it, 0x00BBGGRR
    static constexpr int kNoColour = -1;
    using RowTexts = std::function<QString(int row, int column)>;

    explicit FolderGridModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kCols; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Cells by grid row (0: the header). Out-of-range cells read empty and ignore changes.
    QString text(int r, int c) const;
    void setText(int r, int c, const QString& text);
    int colour(int r, int c) const;
    void setColour(int r, int c, int colour);

    // n table rows. Dropped rows take their texts and colours with them; new rows are empty.
    void setTableRows(int n);
    // Table rows 0..count-1 become the list's rows: grid column c shows text(row, c - 1) for
    // c >= 1. Everything set on the ordinary rows before is gone.
    void showRows(int count, RowTexts text);

private:
    bool valid(int r, int c) const { return r >= 0 && r <= rows_ && c >= 0 && c < kCols; }
    static quint64 key(int r, int c) { return quint64(r) * kCols + quint64(c); }
    void changed(int r, int c, int role);
    void dropFrom(int r);  // forgets what is kept for grid rows r and below

    int rows_ = 0;
    RowTexts listed_;                // texts of table rows 0..listedRows_-1 as read
    int listedRows_ = 0;             // shrinks with the table: regrown rows are new, hence empty
    QHash<quint64, QString> texts_;  // texts set cell by cell, the header's among them
    QHash<quint64, int> colours_;
};
