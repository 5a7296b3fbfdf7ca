// Paths in a label too narrow for them: the file name stays whole, right-to-left names keep
// their order, and the tooltip shows the whole path as it is.
#include "widgets/path_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

#include "support/wait.h"
#include "widgets/fonts.h"
#include "widgets/path_text.h"

namespace {

constexpr QChar kMark(0x200E);

QString withoutMarks(QString s) { return s.remove(kMark); }

TEST(FittedPath, KeepsTheLastPartWholeAndCutsTheFoldersInTheirMiddle) {
    const QFontMetrics fm(layoutFont(12));
    const int band = 369;  // the file band's width
    const QString longName = QString(40, QChar(0x6625)) + ".wav";
    const struct {
        const char* name;
        QString text;
        int width;
        QString start, end;  // what the fitted text must start and end with
    } cases[] = {
        {"fits: as it is", " /m/クラシック/01 春.wav", band, " /m/クラシック/01 春.wav", " /m/クラシック/01 春.wav"},
        {"deep folders", " /home/yamada/ミュージック/コレクション/クラシック 名曲集/01 春.wav", band, " /ho",
         "名曲集/01 春.wav"},
        {"a name wider than the band", " /m/" + longName, band, "…/春春", "春.wav"},
        {"narrow: the name alone", " /home/yamada/音楽/01 春.wav", fm.horizontalAdvance("…/01 春.wav") + 1, "…",
         "/01 春.wav"},
        {"no separator", " トラックリストを作っています… 見つかったファイル 1,000 件", 150, " ト", "件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = fittedPath(c.text, fm, c.width);
        EXPECT_TRUE(fitted.startsWith(c.start)) << qPrintable(fitted);
        EXPECT_TRUE(fitted.endsWith(c.end)) << qPrintable(fitted);
        if (fm.horizontalAdvance(c.text) <= c.width) {
            EXPECT_EQ(fitted, c.text);
            continue;
        }
        EXPECT_LE(fm.horizontalAdvance(fitted), c.width) << qPrintable(fitted);
        EXPECT_TRUE(fitted.contains(QStringLiteral("…")));
        EXPECT_GE(fm.horizontalAdvance(fitted), c.width - 2 * fm.horizontalAdvance(QChar(0x6625)))
            << "room left unused: " << qPrintable(fitted);
    }
}

// Where each of words lands, left to right, when text is laid out as a path is drawn.
QList<double> placesOf(const QString& text, const QStringList& words) {
    QTextLayout layout(text, layoutFont(12));
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    QList<double> places;
    for (const QString& w : words) {
        const int at = text.indexOf(w);
        double lo = 1e9, hi = -1e9;
        for (int k = at; k < at + w.size(); ++k)
            for (auto edge : {QTextLine::Leading, QTextLine::Trailing}) {
                int cursor = k;
                const double x = line.cursorToX(&cursor, edge);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        places << (lo + hi) / 2;
    }
    return places;
}

TEST(LeftToRightPath, RightToLeftNamesKeepTheirOrder) {
    const QString shalom = QString::fromUtf8("שלום"), olam = QString::fromUtf8("עולם"), shir = QString::fromUtf8("שיר");
    const QString adlam = QString::fromUcs4(U"\U0001E900\U0001E901"),
                  adlam2 = QString::fromUcs4(U"\U0001E902\U0001E903");
    const struct {
        const char* name;
        QString path;
        QStringList inOrder;
    } cases[] = {
        {"two in a row", " /m/" + shalom + "/" + olam + "/01.wav", {"/m/", shalom, olam, "01.wav"}},
        {"a number between", " /" + shalom + "/12/" + olam + "/x.wav", {shalom, "12", olam, "x.wav"}},
        {"right to left to the end", "/" + shalom + "/" + olam + "/" + shir + ".wav", {shalom, olam, shir}},
        {"beyond the basic plane", " /m/" + adlam + "/" + adlam2 + "/01.wav", {"/m/", adlam, adlam2, "01.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = leftToRightPath(c.path);
        EXPECT_EQ(withoutMarks(shown), c.path);
        const QList<double> x = placesOf(shown, c.inOrder);
        EXPECT_TRUE(std::is_sorted(x.begin(), x.end()) && std::adjacent_find(x.begin(), x.end()) == x.end())
            << qPrintable(QStringList(c.inOrder).join(" ")) << " at " << x.first() << ", " << x.last();
    }
}

// A mark the program's font has no glyph for makes the text engine load a fallback font for
// every path drawn; where nothing reads right to left it would change no place.
TEST(LeftToRightPath, PathsThatReadLeftToRightComeBackAsTheyAre) {
    const QString cases[] = {
        " /home/yamada/ミュージック/クラシック 名曲集/01 春.wav",
        "/music/folder 12/Café/",
        QString::fromUcs4(U"/m/\U00020B9F/01.wav"),  // beyond the basic plane
        "",
    };
    for (const QString& path : cases) EXPECT_EQ(leftToRightPath(path), path) << qPrintable(path);
}

TEST(PathLabel, TooltipShowsTheWholePathAsPlainText) {
    PathLabel label;
    label.setFont(layoutFont(12));
    label.resize(369, 17);
    const QString path = "/m/<b>太字</b>/" + QString::fromUtf8("שלום") + "/&amp; 01 春.wav";
    label.setText(" " + path);
    label.setToolTip(path);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&label, &help);
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }));
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(withoutMarks(shown.toPlainText()), path);
    EXPECT_EQ(label.text(), " " + path);  // the label's own text is not touched
    QToolTip::hideText();
}

}  // namespace
