#include "widgets/picture_button.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include "widgets/contrast.h"

namespace {

constexpr QRgb kInk = 0xFF000000;

// A solid triangle 13 columns wide and 16 rows high (rows 2..17) whose upright edge is at
// column edge and whose tip, rows 9..10, is 12 columns to the right (dir = 1) or left (-1).
void triangle(QImage& img, int edge, int dir) {
    for (int d = 0; d <= 12; ++d) {
        const int inset = (d * 7 * 2 + 12) / 24;  // round(d * 7 / 12), halves up
        const int x = edge + dir * d;
        for (int y = 2 + inset; y <= 17 - inset; ++y) img.setPixel(x, y, kInk);
    }
}

void block(QImage& img, int left, int right, int top, int bottom) {
    for (int x = left; x <= right; ++x)
        for (int y = top; y <= bottom; ++y) img.setPixel(x, y, kInk);
}

}  // namespace

QImage PictureButton::faceImage(Face face) {
    QImage img(kFaceSize, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    switch (face) {
    case Face::Play:
        triangle(img, 18, 1);
        break;
    case Face::Next:
        triangle(img, 11, 1);
        triangle(img, 26, 1);
        break;
    case Face::Previous:
        triangle(img, 23, -1);
        triangle(img, 38, -1);
        break;
    case Face::Pause:
        block(img, 18, 22, 3, 16);
        block(img, 26, 30, 3, 16);
        break;
    case Face::Stop:
        block(img, 18, 30, 3, 16);
        break;
    }
    return img;
}

PictureButton::PictureButton(Face face, QWidget* parent) : QAbstractButton(parent), face_(face) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);  // the style's hover bevel, as on a push button
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    picture_ = faceImage(face_);
}

QColor PictureButton::inkColour(const QPalette& palette, bool enabled) {
    const QColor ground = palette.color(QPalette::Active, QPalette::Button);
    QColor ink = palette.color(QPalette::Active, QPalette::ButtonText);
    // A theme whose button text hardly stands out from its buttons: black or white instead.
    if (contrastRatio(ink, ground) < 4.5)
        ink = contrastRatio(Qt::black, ground) >= contrastRatio(Qt::white, ground) ? QColor(Qt::black)
                                                                                   : QColor(Qt::white);
    // Disabled: under half of the way from the button's colour to the shapes' own.
    return enabled ? ink : mixed(ink, ground, 0.45);
}

QSize PictureButton::sizeHint() const { return {41, 25}; }

QSize PictureButton::minimumSizeHint() const { return sizeHint(); }

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);

    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.features = QStyleOptionButton::None;
    if (isDown()) opt.state |= QStyle::State_Sunken;
    else opt.state |= QStyle::State_Raised;
    if (isChecked()) opt.state |= QStyle::State_On;
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);

    // Centred at its own size: a narrow button cuts off only the transparent margin.
    QPoint at((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
    if (opt.state & (QStyle::State_Sunken | QStyle::State_On))
        at += QPoint(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                     style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this));
    const QRgb ink = inkColour(palette(), isEnabled()).rgba();
    if (inked_.isNull() || ink != inkedIn_) {
        QImage img = picture_;
        QPainter tint(&img);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(img.rect(), QColor::fromRgba(ink));
        tint.end();
        inked_ = QPixmap::fromImage(img);
        inkedIn_ = ink;
    }
    p.drawPixmap(at, inked_);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &opt, this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}
