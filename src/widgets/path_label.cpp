#include "widgets/path_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "widgets/path_text.h"

PathLabel::PathLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);  // a name with markup in it is a name
}

QString PathLabel::shownText() const {
    return leftToRightPath(fittedPath(text(), fontMetrics(), contentsRect().width()));
}

void PathLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    // A path reads left to right under any language's layout.
    p.setLayoutDirection(Qt::LeftToRight);
    const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, alignment());
    // One line, also for a name with a line break in it.
    style()->drawItemText(&p, contentsRect(), int(align) | Qt::TextSingleLine, palette(), isEnabled(), shownText(),
                          foregroundRole());
}

bool PathLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        if (toolTip().isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            const auto* help = static_cast<QHelpEvent*>(event);
            QToolTip::showText(help->globalPos(), plainToolTip({leftToRightPath(toolTip())}), this, QRect(),
                               toolTipDuration());
        }
        return true;
    }
    return QLabel::event(event);
}
