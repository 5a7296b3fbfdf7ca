#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <memory>

#include "widgets/seek_slider.h"

namespace {

QStyle* fusion() {
    static std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    return style.get();
}

// A slider of the main window's size, with every signal it gives written to a log.
struct Rig {
    SeekSlider slider;
    QStringList log;

    Rig() {
        slider.setStyle(fusion());
        slider.resize(257, 17);
        QObject::connect(&slider, &SeekSlider::mouseDown, [this] { log << QStringLiteral("down"); });
        QObject::connect(&slider, &SeekSlider::mouseUp, [this] { log << QStringLiteral("up"); });
        QObject::connect(&slider, &SeekSlider::clickedValue,
                         [this](int v) { log << QStringLiteral("click:%1").arg(v); });
    }

    // A point a fraction of the way along the slider, on its middle line.
    QPoint at(double fraction) const {
        return QPoint(qRound(fraction * (slider.width() - 1)), slider.height() / 2);
    }

    void move(const QPoint& pos, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseMove, pos, slider.mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&slider, &e);
    }
};

struct PressCase {
    const char* name;
    double fraction;  // where along the slider the press lands
    int low, high;    // the value it must leave, within these
    int maximum = 10;
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class SeekSliderPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(SeekSliderPress, JumpsToThePointAndReportsDownUpThenTheValue) {
    const PressCase& pc = GetParam();
    Rig rig;
    rig.slider.setMaximum(pc.maximum);
    int valueAtUp = -1;
    QObject::connect(&rig.slider, &SeekSlider::mouseUp, [&] { valueAtUp = rig.slider.value(); });

    QTest::mousePress(&rig.slider, Qt::LeftButton, Qt::NoModifier, rig.at(pc.fraction));
    EXPECT_EQ(rig.log, QStringList{QStringLiteral("down")});
    const int pressed = rig.slider.value();
    EXPECT_GE(pressed, pc.low);
    EXPECT_LE(pressed, pc.high);
    EXPECT_TRUE(rig.slider.isSliderDown()) << "the thumb is held, ready to drag";

    QTest::mouseRelease(&rig.slider, Qt::LeftButton, Qt::NoModifier, rig.at(pc.fraction));
    EXPECT_EQ(rig.slider.value(), pressed);
    EXPECT_EQ(valueAtUp, pressed);
    EXPECT_EQ(rig.log, (QStringList{QStringLiteral("down"), QStringLiteral("up"), QStringLiteral("click:%1").arg(pressed)}));
    EXPECT_FALSE(rig.slider.isSliderDown());
}

INSTANTIATE_TEST_SUITE_P(Points, SeekSliderPress,
                         ::testing::Values(PressCase{"far_left", 0.0, 0, 0}, PressCase{"fifth", 0.2, 1, 3},
                                           PressCase{"middle", 0.5, 4, 6}, PressCase{"four_fifths", 0.8, 7, 9},
                                           PressCase{"far_right", 1.0, 10, 10},
                                           // Finely divided, the thumb's middle comes to the point.
                                           PressCase{"middle_of_1000", 0.5, 495, 505, 1000}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SeekSliderPress, OnTheThumbLeavesTheValue) {
    Rig rig;
    rig.slider.setValue(5);
    QTest::mouseClick(&rig.slider, Qt::LeftButton, Qt::NoModifier, rig.at(0.5));
    EXPECT_EQ(rig.slider.value(), 5);
    EXPECT_EQ(rig.log, (QStringList{QStringLiteral("down"), QStringLiteral("up"), QStringLiteral("click:5")}));
}

TEST(SeekSliderPress, OtherButtonsReportDownAndUpButNoClick) {
    Rig rig;
    rig.slider.setValue(3);
    QTest::mouseClick(&rig.slider, Qt::RightButton, Qt::NoModifier, rig.at(0.9));
    EXPECT_EQ(rig.slider.value(), 3);
    EXPECT_EQ(rig.log, (QStringList{QStringLiteral("down"), QStringLiteral("up")}));
}

TEST(SeekSliderDrag, MovesTheThumbAndClicksWithWhereItWasLeft) {
    Rig rig;
    QTest::mousePress(&rig.slider, Qt::LeftButton, Qt::NoModifier, rig.at(0.2));
    const int start = rig.slider.value();
    rig.move(rig.at(0.45));
    rig.move(rig.at(0.7));
    const int dragged = rig.slider.value();
    EXPECT_GT(dragged, start);
    EXPECT_GE(dragged, 6);
    EXPECT_LE(dragged, 8);
    QTest::mouseRelease(&rig.slider, Qt::LeftButton, Qt::NoModifier, rig.at(0.7));
    EXPECT_EQ(rig.slider.value(), dragged);
    EXPECT_EQ(rig.log, (QStringList{QStringLiteral("down"), QStringLiteral("up"), QStringLiteral("click:%1").arg(dragged)}));
}

TEST(SeekSliderKeyboard, StepsTheValueSilently) {
    Rig rig;
    struct Step {
        Qt::Key key;
        int value;
    };
    for (const Step& s : {Step{Qt::Key_Right, 1}, Step{Qt::Key_PageUp, 6}, Step{Qt::Key_Left, 5},
                          Step{Qt::Key_End, 10}, Step{Qt::Key_PageDown, 5}, Step{Qt::Key_Home, 0}}) {
        QTest::keyClick(&rig.slider, s.key);
        EXPECT_EQ(rig.slider.value(), s.value) << QKeySequence(s.key).toString().toStdString();
    }
    EXPECT_TRUE(rig.log.isEmpty()) << rig.log.join(' ').toStdString();
}

TEST(SeekSliderDisabled, IgnoresTheMouse) {
    Rig rig;
    rig.slider.setValue(2);
    rig.slider.setEnabled(false);
    QTest::mouseClick(&rig.slider, Qt::LeftButton, Qt::NoModifier, rig.at(0.8));
    QTest::mouseClick(&rig.slider, Qt::RightButton, Qt::NoModifier, rig.at(0.8));
    EXPECT_EQ(rig.slider.value(), 2);
    EXPECT_TRUE(rig.log.isEmpty()) << rig.log.join(' ').toStdString();
}

}  // namespace
