// Both windows as a user's desktop draws them: a light or a dark theme, and a desktop text size
// of 9, 11 or 14 pt. Every caption must be drawn whole, in a colour that stands out from what is
// behind it, and the picture buttons' shapes must show, disabled ones distinctly.
// MELOVA_SHOTS=DIR keeps the pictures (DIR/<look>-main.png, -registration.png) for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <map>
#include <memory>

#include "support/window_fixture.h"
#include "widgets/caption_fit.h"
#include "widgets/contrast.h"
#include "widgets/fonts.h"
#include "widgets/picture_button.h"

namespace {

struct Look {
    const char* name;
    bool dark;
    double desktopPoints;  // the desktop's preferred text size
};

void PrintTo(const Look& l, std::ostream* os) { *os << l.name; }

// A dark scheme as qt6ct's or Adwaita-dark's through the GTK platform theme gives Qt.
QPalette darkPalette() {
    QPalette p(QColor(53, 53, 53), QColor(53, 53, 53));
    const QColor light(255, 255, 255), grey(127, 127, 127);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, light);
        p.setColor(group, QPalette::Text, light);
        p.setColor(group, QPalette::ButtonText, light);
        p.setColor(group, QPalette::Base, QColor(42, 42, 42));
        p.setColor(group, QPalette::AlternateBase, QColor(66, 66, 66));
        p.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        p.setColor(group, QPalette::HighlightedText, light);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, grey);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(53, 53, 53));
    return p;
}

QColor dominant(const QImage& img, const QRect& area) {
    std::map<QRgb, int> count;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++count[img.pixel(x, y)];
    auto best = count.begin();
    for (auto it = count.begin(); it != count.end(); ++it)
        if (it->second > best->second) best = it;
    return QColor::fromRgb(best->first);
}

constexpr double kInk = 1.5;  // a pixel this far from the ground belongs to the caption

// The box of the pixels of img within area that stand out from ground; and the strongest.
QRect inkBox(const QImage& img, const QRect& area, const QColor& ground, double* strongest = nullptr) {
    QRect box;
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double c = contrastRatio(QColor::fromRgb(img.pixel(x, y)), ground);
            if (c >= kInk) box |= QRect(x, y, 1, 1);
            best = std::max(best, c);
        }
    if (strongest) *strongest = best;
    return box;
}

// The caption text of control, drawn by itself in its font with nothing around it to cut it.
QRect wholeInk(const QWidget& control, const QString& text) {
    const QFontMetrics fm(control.font());
    QImage ref(fm.horizontalAdvance(text) + 40, fm.height() + 20, QImage::Format_RGB32);
    ref.fill(Qt::white);
    QPainter p(&ref);
    p.setFont(control.font());
    p.setPen(Qt::black);
    p.drawText(QRect(20, 10, ref.width() - 40, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.end();
    return inkBox(ref, ref.rect(), Qt::white);
}

// Empty when the caption is whole and stands out; else what is wrong.
QString checkCaption(QWidget& control, const QString& text, const QRect& area) {
    if (text.isEmpty()) return {};
    const QImage img = control.grab().toImage();
    const QRect inside = area & img.rect();
    const QColor ground = dominant(img, inside);
    double strongest = 1;
    const QRect drawn = inkBox(img, inside, ground, &strongest);
    const QRect whole = wholeInk(control, text);
    const QString where = QStringLiteral("%1 「%2」: ").arg(control.objectName(), text);
    if (strongest < 3)
        return where + QStringLiteral("contrast %1 with its ground %2").arg(strongest).arg(ground.name());
    if (drawn.width() < whole.width() - 1 || drawn.height() < whole.height() - 1)
        return where + QStringLiteral("drawn %1x%2 of %3x%4 px")
                           .arg(drawn.width())
                           .arg(drawn.height())
                           .arg(whole.width())
                           .arg(whole.height());
    return {};
}

QRect labelArea(const QLabel& l) { return l.contentsRect(); }

// The shapes of a picture button against its bevel, in the button's present state: how far
// they stand out, and their colour.
double shapeContrast(PictureButton& b, QColor* shape) {
    const QImage img = b.grab().toImage();
    const QImage face = PictureButton::faceImage(b.face());
    const QPoint at((b.width() - face.width()) / 2, (b.height() - face.height()) / 2);
    double least = 21;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            if (qAlpha(face.pixel(x, y)) == 0 || !img.rect().contains(at + QPoint(x, y))) continue;
            const QColor s = QColor::fromRgb(img.pixel(at + QPoint(x, y)));
            const QColor bevel = QColor::fromRgb(img.pixel(3, at.y() + y));
            least = std::min(least, contrastRatio(s, bevel));
            *shape = s;
        }
    return least;
}

class Appearance : public ::testing::TestWithParam<Look> {
protected:
    QPalette savedPalette = QApplication::palette();
    QFont savedFont = QApplication::font();
    std::unique_ptr<WindowFixture> f;

    void SetUp() override {
        const Look& look = GetParam();
        if (look.dark) QApplication::setPalette(darkPalette());
        // As the program's start-up takes the desktop's size.
        QApplication::setFont(japaneseFont(look.desktopPoints));
        f = std::make_unique<WindowFixture>();
    }
    void TearDown() override {
        f.reset();
        QApplication::setPalette(savedPalette);
        QApplication::setFont(savedFont);
    }
    void keep(QWidget& w, const char* what) {
        const QString dir = qEnvironmentVariable("MELOVA_SHOTS");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        w.grab().save(QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(GetParam().name, what)));
    }
};

TEST_P(Appearance, EveryCaptionIsWholeAndStandsOut) {
    MainWindow& w = *f->window;
    const QString dir = f->folderWith("a", {"a.wav"});
    f->registerFolder("音楽", dir);
    f->ui.folderGrid->setFocus();
    QStringList wrong;
    auto check = [&](QWidget& c, const QString& text, const QRect& area) {
        const QString problem = checkCaption(c, text, area);
        if (!problem.isEmpty()) wrong << problem;
    };
    auto checkAll = [&] {
        for (QLabel* l : {f->ui.listHeading, f->ui.folderCountLabel, f->ui.timeHeading, f->ui.elapsedLabel,
                          f->ui.timeSlashLabel, f->ui.totalTimeLabel, f->ui.fileNameHeading, f->ui.fileNameLabel})
            check(*l, l->text().trimmed(), labelArea(*l));
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{f->ui.addButton, f->ui.deleteButton,
                                                                          f->ui.shuffleBox, f->ui.repeatBox})
            check(*b, b->text(), captionArea(*b));
        QHeaderView* header = f->ui.folderGrid->horizontalHeader();
        for (int c = 1; c < 3; ++c) {
            const int left = header->sectionViewportPosition(c);
            const QRect section(left + 2, 1, std::min(header->sectionSize(c), header->width() - left) - 4,
                                header->height() - 2);
            check(*header, f->ui.folderGrid->textMatrix(0, c), section);
        }
        for (PictureButton* b :
             {f->ui.playButton, f->ui.nextButton, f->ui.previousButton, f->ui.stopButton, f->ui.pauseButton}) {
            QColor shape;
            const double c = shapeContrast(*b, &shape);
            const double needed = b->isEnabled() ? 3.0 : 1.5;
            if (c < needed)
                wrong << QStringLiteral("%1 %2: shapes stand out %3 from the bevel")
                             .arg(b->objectName(), b->isEnabled() ? "enabled" : "disabled")
                             .arg(c);
        }
    };
    checkAll();  // idle: play alone enabled
    f->clickCell(1, 1);
    f->click(f->ui.playButton);
    f->settle();
    ASSERT_EQ(f->ui.fileNameLabel->text(), " " + dir + "a.wav");
    f->ui.fileNameLabel->setText(QStringLiteral(" /m/a.wav"));  // a path that fits: cutting a long one is right
    checkAll();                                              // playing: play disabled, the rest enabled
    keep(w, "main");

    // Enabled and disabled shapes differ plainly from each other, too.
    QColor on, off;
    shapeContrast(*f->ui.nextButton, &on);
    shapeContrast(*f->ui.playButton, &off);
    EXPECT_GE(contrastRatio(on, off), 1.5) << qPrintable(on.name()) << " " << qPrintable(off.name());

    f->click(f->ui.addButton);
    RegistrationDialog* d = w.registration();
    ASSERT_TRUE(d);
    const DialogControls dlg(*d);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    for (QLabel* l : {dlg.titleHeading, dlg.folderHeading}) check(*l, l->text(), labelArea(*l));
    for (QPushButton* b : {dlg.okButton, dlg.chooseButton, dlg.cancelButton}) check(*b, b->text(), captionArea(*b));
    dlg.folderLabel->setText(QStringLiteral("/m/a/"));
    check(*dlg.folderLabel, dlg.folderLabel->text(), labelArea(*dlg.folderLabel));
    keep(*d, "registration");
    d->close();

    EXPECT_TRUE(wrong.isEmpty()) << qPrintable(wrong.join('\n'));
}

const Look kLooks[] = {
    {"light_9pt", false, 9}, {"light_11pt", false, 11}, {"light_14pt", false, 14},
    {"dark_9pt", true, 9},   {"dark_11pt", true, 11},   {"dark_14pt", true, 14},
};

INSTANTIATE_TEST_SUITE_P(Looks, Appearance, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& p) { return std::string(p.param.name); });

}  // namespace
