#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

// The transport buttons' pictures.
enum class Face { Play, Next, Previous, Pause, Stop };

// A push button that shows one of the transport pictures instead of a caption. The picture
// is drawn centred at its own size; a button narrower than the picture clips its empty margin.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Face face_;
    QPixmap picture_;
};
