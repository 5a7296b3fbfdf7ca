#pragma once
#include <QSlider>

// The playing position's slider. A press anywhere on it reports mouseDown() and a left press
// on the groove puts the thumb's middle at that point at once (then it drags as usual); the
// release reports mouseUp() and then, for the left button, clickedValue() with the value it
// leaves. Keyboard and wheel changes report none of these.
class SeekSlider : public QSlider {
    Q_OBJECT
public:
    explicit SeekSlider(QWidget* parent = nullptr);

signals:
    void mouseDown();
    void mouseUp();
    void clickedValue(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Puts the slider under a style of the kind it has that sets the thumb where the left
    // button presses.
    void takeJumpingStyle();
};
