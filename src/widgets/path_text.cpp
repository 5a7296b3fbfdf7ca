#include "widgets/path_text.h"

#include <QFontMetrics>
#include <QList>
#include <algorithm>

namespace {
constexpr QChar kLeftToRightMark(0x200E);
const QString kEllipsis = QStringLiteral("…");
}  // namespace

bool isPathSeparator(QChar c) {
#ifdef Q_OS_WIN
    if (c == QLatin1Char('\\')) return true;
#endif
    return c == QLatin1Char('/');
}

namespace {

// Whether a character can change the order of what is around it. Fonts for Japanese have no
// glyph for the mark, so a mark drawn makes the text engine load a fallback font just for it.
bool turnsRightToLeft(char32_t c) {
    switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDF:
        case QChar::DirPDI:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString leftToRightPath(const QString& path) {
    const QList<uint> points = path.toUcs4();
    if (std::none_of(points.begin(), points.end(), [](uint c) { return turnsRightToLeft(c); })) return path;
    QString out;
    out.reserve(path.size() + 16);
    for (QChar c : path) {
        out += c;
        if (isPathSeparator(c)) out += kLeftToRightMark;
    }
    return out;
}

QString fittedPath(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    qsizetype cut = text.size();
    while (cut > 0 && !isPathSeparator(text.at(cut - 1))) --cut;
    if (cut == 0) return metrics.elidedText(text, Qt::ElideMiddle, width);  // no path
    --cut;
    const QString head = text.left(cut);
    const QString tail = text.mid(cut);  // the last part, from its separator on
    // The parts are measured apart: kerning at the seam may add a pixel, taken off the head.
    for (int room = width - metrics.horizontalAdvance(tail);
         !head.isEmpty() && room >= metrics.horizontalAdvance(kEllipsis); --room) {
        const QString fitted = metrics.elidedText(head, Qt::ElideMiddle, room) + tail;
        if (metrics.horizontalAdvance(fitted) <= width) return fitted;
    }
    // Not even the last part fits beside a cut head.
    for (int room = width - metrics.horizontalAdvance(kEllipsis); room > 0; --room) {
        const QString fitted = kEllipsis + metrics.elidedText(tail, Qt::ElideMiddle, room);
        if (metrics.horizontalAdvance(fitted) <= width) return fitted;
    }
    return QString();
}

QString plainToolTip(const QStringList& lines) {
    QStringList escaped;
    for (const QString& line : lines) escaped << line.toHtmlEscaped();
    return QStringLiteral("<p dir=\"ltr\" style=\"white-space:pre\">%1</p>").arg(escaped.join(QStringLiteral("<br>")));
}
