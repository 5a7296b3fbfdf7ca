#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "widgets/contrast.h"
#include "widgets/picture_button.h"

namespace {

bool isInk(QRgb p) { return p == qRgba(0, 0, 0, 255); }
bool isClear(QRgb p) { return qAlpha(p) == 0; }
// Dark enough to be a shape on the bevel: the bevel's own outline is far lighter.
bool isDark(QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; }

template <typename Pred>
QRect boundsOf(const QImage& img, Pred pred) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pred(img.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

template <typename Pred>
int countOf(const QImage& img, Pred pred) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += pred(img.pixel(x, y)) ? 1 : 0;
    return n;
}

// The rows of column x that are ink.
std::vector<int> inkRows(const QImage& img, int x) {
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
        if (isInk(img.pixel(x, y))) rows.push_back(y);
    return rows;
}

std::vector<int> span(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

QStyle* fusion() {
    static std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    return style.get();
}

// A style whose bevel looks the same with and without focus: only the focus frame shows it.
QStyle* windows() {
    static std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Windows")));
    return style.get();
}

struct FaceCase {
    const char* name;
    Face face;
    QRect bounds;  // of the ink
    std::vector<QPoint> ink;
    std::vector<QPoint> clear;
};

void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }

class FacePictures : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FacePictures, DrawsItsShapesInBlackOnAClearGround) {
    const FaceCase& fc = GetParam();
    const QImage img = PictureButton::faceImage(fc.face);
    ASSERT_EQ(img.size(), QSize(50, 20));
    EXPECT_EQ(img.format(), QImage::Format_ARGB32);
    EXPECT_EQ(boundsOf(img, isInk), fc.bounds);
    EXPECT_EQ(countOf(img, isInk) + countOf(img, isClear), 50 * 20) << "every pixel is ink or fully clear";
    for (const QPoint& p : fc.ink) EXPECT_TRUE(isInk(img.pixel(p))) << "ink expected at " << p.x() << "," << p.y();
    for (const QPoint& p : fc.clear)
        EXPECT_TRUE(isClear(img.pixel(p))) << "clear expected at " << p.x() << "," << p.y();
}

INSTANTIATE_TEST_SUITE_P(
    Faces, FacePictures,
    ::testing::Values(
        FaceCase{"Play", Face::Play, QRect(QPoint(18, 2), QPoint(30, 17)),
                 {{18, 2}, {18, 17}, {24, 6}, {24, 13}, {30, 9}, {30, 10}},
                 {{17, 9}, {19, 2}, {19, 17}, {30, 8}, {30, 11}, {31, 9}, {31, 10}}},
        FaceCase{"Next", Face::Next, QRect(QPoint(11, 2), QPoint(38, 17)),
                 {{11, 2}, {11, 17}, {23, 9}, {23, 10}, {26, 2}, {26, 17}, {38, 9}, {38, 10}},
                 {{10, 9}, {23, 8}, {24, 9}, {25, 9}, {38, 8}, {38, 11}, {39, 9}}},
        FaceCase{"Previous", Face::Previous, QRect(QPoint(11, 2), QPoint(38, 17)),
                 {{11, 9}, {11, 10}, {23, 2}, {23, 17}, {26, 9}, {26, 10}, {38, 2}, {38, 17}},
                 {{10, 9}, {11, 8}, {11, 11}, {22, 2}, {24, 9}, {25, 9}, {39, 9}}},
        FaceCase{"Pause", Face::Pause, QRect(QPoint(18, 3), QPoint(30, 16)),
                 {{18, 3}, {22, 3}, {18, 16}, {22, 16}, {26, 3}, {30, 16}},
                 {{17, 9}, {23, 9}, {24, 9}, {25, 9}, {31, 9}, {20, 2}, {20, 17}, {28, 17}}},
        FaceCase{"Stop", Face::Stop, QRect(QPoint(18, 3), QPoint(30, 16)),
                 {{18, 3}, {30, 3}, {18, 16}, {30, 16}, {24, 9}},
                 {{17, 9}, {31, 9}, {24, 2}, {24, 17}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PlayPicture, TriangleNarrowsEvenlyToATwoRowTip) {
    const QImage img = PictureButton::faceImage(Face::Play);
    EXPECT_EQ(inkRows(img, 18), span(2, 17));
    EXPECT_EQ(inkRows(img, 30), span(9, 10));
    EXPECT_TRUE(inkRows(img, 31).empty());
    EXPECT_TRUE(inkRows(img, 17).empty());
    EXPECT_EQ(inkRows(img, 19), span(3, 16));
    EXPECT_EQ(inkRows(img, 24), span(6, 13)) << "half-way, 3.5 rows in rounds to 4";
    // Every column between is one unbroken run, centred on the tip and never longer than the
    // column before it.
    size_t previous = 16;
    for (int x = 18; x <= 30; ++x) {
        const std::vector<int> rows = inkRows(img, x);
        ASSERT_FALSE(rows.empty()) << "column " << x;
        EXPECT_EQ(rows, span(rows.front(), rows.back())) << "column " << x;
        EXPECT_EQ(rows.front() + rows.back(), 19) << "column " << x;
        EXPECT_LE(rows.size(), previous) << "column " << x;
        previous = rows.size();
    }
}

TEST(NextAndPreviousPictures, AreTwoPlayTrianglesAndTheirMirrorImage) {
    const QImage play = PictureButton::faceImage(Face::Play);
    const QImage next = PictureButton::faceImage(Face::Next);
    const QImage previous = PictureButton::faceImage(Face::Previous);
    for (int y = 0; y < 20; ++y) {
        for (int d = 0; d <= 12; ++d) {
            EXPECT_EQ(next.pixel(11 + d, y), play.pixel(18 + d, y)) << "first triangle " << d << "," << y;
            EXPECT_EQ(next.pixel(26 + d, y), play.pixel(18 + d, y)) << "second triangle " << d << "," << y;
        }
        for (int x = 0; x < 50; ++x) EXPECT_EQ(previous.pixel(x, y), next.pixel(49 - x, y)) << x << "," << y;
    }
}

std::string faceName(Face f) {
    switch (f) {
    case Face::Play: return "Play";
    case Face::Next: return "Next";
    case Face::Previous: return "Previous";
    case Face::Pause: return "Pause";
    case Face::Stop: return "Stop";
    }
    return "?";
}
}  // namespace
// GoogleTest looks for a printer beside the type it prints.
void PrintTo(Face f, std::ostream* os) { *os << faceName(f); }
namespace {

class PictureButtonRendering : public ::testing::TestWithParam<Face> {};

TEST_P(PictureButtonRendering, ShowsTheWholePictureCentredAndGreysItWhenDisabled) {
    PictureButton button(GetParam());
    button.setStyle(fusion());
    button.resize(button.sizeHint());
    ASSERT_EQ(button.size(), QSize(41, 25));

    const QImage picture = PictureButton::faceImage(GetParam());
    const QImage enabled = button.grab().toImage();
    ASSERT_EQ(enabled.size(), QSize(41, 25));
    EXPECT_EQ(countOf(enabled, isDark), countOf(picture, isInk)) << "the shapes are whole and unscaled";
    const QRect drawn = boundsOf(enabled, isDark);
    const QRect shapes = boundsOf(picture, isInk);
    EXPECT_EQ(drawn.size(), shapes.size());
    // Centred: the picture's middle lands on the button's middle, give or take the odd pixel.
    const QPoint shift = drawn.topLeft() - shapes.topLeft();
    EXPECT_TRUE(shift.x() == -4 || shift.x() == -5) << shift.x();
    EXPECT_TRUE(shift.y() == 2 || shift.y() == 3) << shift.y();

    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    EXPECT_NE(disabled, enabled);
    EXPECT_EQ(countOf(disabled, isDark), 0) << "greyed, not black";
    // Still there to see: every pixel of the shapes stands out from the plain bevel beside
    // it on the same row (the bevel shades only from top to bottom).
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (!isInk(picture.pixel(x, y))) continue;
            const QPoint at = QPoint(x, y) + shift;
            EXPECT_NE(disabled.pixel(at), disabled.pixel(3, at.y())) << at.x() << "," << at.y();
        }
}

INSTANTIATE_TEST_SUITE_P(Faces, PictureButtonRendering,
                         ::testing::Values(Face::Play, Face::Next, Face::Previous, Face::Pause, Face::Stop),
                         [](const auto& testInfo) { return faceName(testInfo.param); });

TEST(PictureButtonFocus, TabReachesTheButtonAndShowsAFocusFrame) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* button = new PictureButton(Face::Stop, &window);
    button->setStyle(windows());
    layout->addWidget(edit);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
    const QImage unfocused = button->grab().toImage();

    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(button->hasFocus());
    EXPECT_NE(button->grab().toImage(), unfocused);

    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
}

}  // namespace

namespace {

// The shapes' colour against the button's under light, dark and poorly matched themes.
TEST(PictureButtonInk, ShapesStandOutAndDisabledOnesDifferOnEveryTheme) {
    const struct {
        const char* name;
        QColor button, buttonText;
    } themes[] = {{"light", QColor(239, 239, 239), Qt::black},
                  {"dark", QColor(53, 53, 53), Qt::white},
                  {"text too close to its button", QColor(128, 128, 128), QColor(150, 150, 150)},
                  {"white on white", Qt::white, Qt::white}};
    for (const auto& t : themes) {
        SCOPED_TRACE(t.name);
        QPalette p;
        p.setColor(QPalette::Button, t.button);
        p.setColor(QPalette::ButtonText, t.buttonText);
        const QColor on = PictureButton::inkColour(p, true);
        const QColor off = PictureButton::inkColour(p, false);
        EXPECT_GE(contrastRatio(on, t.button), 4.5) << qPrintable(on.name());
        EXPECT_GE(contrastRatio(off, t.button), 1.5) << qPrintable(off.name());
        EXPECT_GE(contrastRatio(on, off), 1.5) << qPrintable(on.name()) << " " << qPrintable(off.name());
    }
}

}  // namespace
