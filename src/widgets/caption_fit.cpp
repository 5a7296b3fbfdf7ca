#include "widgets/caption_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

namespace {
constexpr int kSmallest = 8;  // px: below this a caption is cut rather than made unreadable
}

QRect captionArea(const QAbstractButton& button) {
    QStyleOptionButton opt;
    opt.initFrom(&button);
    opt.text = button.text();
    opt.icon = button.icon();
    opt.iconSize = button.iconSize();
    const bool check = qobject_cast<const QCheckBox*>(&button) != nullptr;
    QStyle* style = button.style();
    if (check) return style->subElementRect(QStyle::SE_CheckBoxContents, &opt, &button);
    // Inside the bevel, less the margin the style keeps around a caption.
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &opt, &button) / 2;
    return style->subElementRect(QStyle::SE_PushButtonContents, &opt, &button).adjusted(margin, 0, -margin, 0);
}

bool captionFits(const QWidget& control, const QString& text, const QRect& area) {
    const QFontMetrics fm(control.font());
    return fm.horizontalAdvance(text) <= area.width() && fm.height() <= area.height();
}

void fitCaptions(std::initializer_list<QAbstractButton*> buttons) {
    if (buttons.size() == 0) return;
    QFont font = (*buttons.begin())->font();
    const int start = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    for (int px = start; px >= kSmallest; --px) {
        font.setPixelSize(px);
        bool all = true;
        for (QAbstractButton* b : buttons) {
            if (b->font() != font) b->setFont(font);
            all = all && captionFits(*b, b->text(), captionArea(*b));
        }
        if (all) return;
    }
}

void fitLabels(std::initializer_list<QLabel*> labels, const QStringList& texts) {
    if (labels.size() == 0) return;
    QFont font = (*labels.begin())->font();
    const int start = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    for (int px = start; px >= kSmallest; --px) {
        font.setPixelSize(px);
        bool all = true;
        for (QLabel* l : labels) {
            if (l->font() != font) l->setFont(font);
            for (const QString& t : texts) all = all && captionFits(*l, t, l->contentsRect());
        }
        if (all) return;
    }
}

QStringList everyTimeText() {
    QStringList texts;
    for (char d = '0'; d <= '9'; ++d) texts << QStringLiteral("%1%1:%1%1").arg(QLatin1Char(d));
    return texts;
}
