#include "widgets/seek_slider.h"

#include <QEvent>
#include <QMouseEvent>
#include <QProxyStyle>

namespace {

// The slider's style with one change: the left button sets the thumb where it presses, as
// the middle button already does in most styles, instead of paging towards the point.
class JumpingStyle : public QProxyStyle {
public:
    // A style of its own made from the name: a proxy owns its base style, and the one the
    // slider had may be the application's.
    explicit JumpingStyle(const QString& base) : QProxyStyle(base) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        const int answer = QProxyStyle::styleHint(hint, option, widget, returnData);
        return hint == SH_Slider_AbsoluteSetButtons ? answer | Qt::LeftButton : answer;
    }
};

}  // namespace

SeekSlider::SeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 10);
    setValue(0);
    setSingleStep(1);
    setPageStep(5);
    setTickPosition(QSlider::NoTicks);
    takeJumpingStyle();
}

void SeekSlider::takeJumpingStyle() {
    if (dynamic_cast<JumpingStyle*>(style())) return;
    QStyle* previous = dynamic_cast<JumpingStyle*>(findChild<QStyle*>(QString(), Qt::FindDirectChildrenOnly));
    auto* jumping = new JumpingStyle(style()->name());
    jumping->setParent(this);
    setStyle(jumping);
    delete previous;  // no longer in use
}

void SeekSlider::changeEvent(QEvent* event) {
    QSlider::changeEvent(event);
    // A style set from outside (a test's, a theme's) keeps its looks and gets the jump.
    if (event->type() == QEvent::StyleChange) takeJumpingStyle();
}

void SeekSlider::mousePressEvent(QMouseEvent* event) {
    emit mouseDown();
    QSlider::mousePressEvent(event);
}

void SeekSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    emit mouseUp();
    if (event->button() == Qt::LeftButton) emit clickedValue(value());
}
