#include "widgets/seek_slider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

SeekSlider::SeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 10);
    setValue(0);
    setSingleStep(1);
    setPageStep(5);
    setTickPosition(QSlider::NoTicks);
}

QRect SeekSlider::handleRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

int SeekSlider::valueAt(const QPoint& pos) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The handle's leading edge runs from the groove's start to its end less the handle;
    // the point asked for is where the handle's middle should come to rest.
    const bool horizontal = orientation() == Qt::Horizontal;
    const int length = horizontal ? handle.width() : handle.height();
    const int start = horizontal ? groove.x() : groove.y();
    const int end = (horizontal ? groove.right() : groove.bottom()) - length + 1;
    const int at = (horizontal ? pos.x() : pos.y()) - length / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), at - start, end - start, opt.upsideDown);
}

void SeekSlider::mousePressEvent(QMouseEvent* event) {
    emit mouseDown();
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || handleRect().contains(pos)) {
        QSlider::mousePressEvent(event);
        return;
    }
    // Off the thumb: bring the thumb here first, so the ordinary press below takes hold of
    // it (and drags it) instead of paging towards the point.
    setSliderPosition(valueAt(pos));
    triggerAction(QAbstractSlider::SliderMove);
    const QRect handle = handleRect();
    if (handle.contains(pos)) {
        QSlider::mousePressEvent(event);
        return;
    }
    // Beyond the end of the groove the thumb stops short of the point; take hold of it at
    // its middle.
    const QPointF centre = handle.center();
    QMouseEvent onHandle(event->type(), centre, mapToGlobal(centre), event->button(), event->buttons(),
                         event->modifiers(), event->pointingDevice());
    QSlider::mousePressEvent(&onHandle);
    event->setAccepted(onHandle.isAccepted());
}

void SeekSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    emit mouseUp();
    if (event->button() == Qt::LeftButton) emit clickedValue(value());
}
