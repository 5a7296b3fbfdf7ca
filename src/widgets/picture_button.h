#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

// The transport buttons' pictures.
enum class Face { Play, Next, Previous, Pause, Stop };

// A push button that shows one of the transport pictures instead of a caption. The picture
// is drawn centred at its own size; a button narrower than the picture clips its empty margin.
// Its shapes take the theme's button text colour (black on a light theme, light on a dark one);
// disabled, a colour between that and the button's, plain to see and plainly not the same.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    using Face = ::Face;

    explicit PictureButton(Face face, QWidget* parent = nullptr);

    Face face() const { return face_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The picture itself: kFaceSize, ARGB32, black shapes on a fully transparent ground.
    static QImage faceImage(Face face);
    static constexpr QSize kFaceSize{50, 20};
    // The shapes' colour under palette, enabled or not.
    static QColor inkColour(const QPalette& palette, bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Face face_;
    QImage picture_;
    // The picture in the colour last drawn, kept while the colour stays.
    QPixmap inked_;
    QRgb inkedIn_ = 0;
};
