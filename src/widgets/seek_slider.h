#pragma once
#include <QSlider>

// The playing position's slider. A press anywhere on it reports mouseDown() and a press on
// the groove puts the thumb at that point at once (then it drags as usual); the release
// reports mouseUp() and then, for the left button, clickedValue() with the value it leaves.
// Keyboard and wheel changes report none of these.
class SeekSlider : public QSlider {
    Q_OBJECT
public:
    explicit SeekSlider(QWidget* parent = nullptr);

    // The value a left press at pos (widget coordinates) puts the thumb at.
    int valueAt(const QPoint& pos) const;

signals:
    void mouseDown();
    void mouseUp();
    void clickedValue(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect handleRect() const;
};
