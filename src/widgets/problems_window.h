#pragma once
#include <QStringListModel>
#include <QWidget>

class QLabel;
class QListView;

// A problem as its row shows it. A row comes as the track's path in 「」, then the reason; the
// decoder's reasons end a line with the path again (": /m/a.wav"), which is taken out there.
QString problemRow(const QString& text);

// The tracks that could not be played, one row each, newest last. Rows are appended in
// batches and the oldest dropped beyond kKeep, so thousands of them cost little: nothing is
// rebuilt, and the view lays out only the rows it shows.
class ProblemRows : public QStringListModel {
public:
    static constexpr int kKeep = 1000;

    void append(const QStringList& batch);
};

// The problems window: a header that says what happened and the rows. A window of its
// own, not modal, that does not keep the program running once the main window has closed,
// and that takes no focus when it opens.
class ProblemsWindow : public QWidget {
public:
    // The smallest it is made to fit beside the main window on a small screen.
    static constexpr QSize kLeast{320, 160};

    ProblemsWindow();

    void setHeader(const QString& text);
    void append(const QStringList& batch);
    // For tests: the header and the rows as shown.
    QString header() const;
    QStringList rows() const;

private:
    QLabel* header_;
    QListView* view_;
    ProblemRows rows_;
};
