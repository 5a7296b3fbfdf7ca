#pragma once
#include <QLabel>

// A one-line label for a path whose file name must stay in sight: where the text is wider
// than the label, the folders give way in their middle and the last part stays whole (see
// fittedPath). text() is always the whole text. The path is laid out left to right, with
// right-to-left names in their order. The tooltip shows toolTip() as plain text.
class PathLabel : public QLabel {
    Q_OBJECT
public:
    explicit PathLabel(QWidget* parent = nullptr);

    // What the label draws of its text at its present size and font.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
