#pragma once
#include <QFont>
#include <QtMath>

// The program's Japanese font, with fallbacks for machines that do not have it.
inline QFont japaneseFont(double points) {
    QFont font;
#ifdef Q_OS_WIN
    // Outside Japan, MS PGothic is an optional feature of Windows; Yu Gothic UI comes with every
    // Windows 10 and 11, Meiryo UI with the Japanese ones and 7.
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("Yu Gothic UI"),
                      QStringLiteral("Meiryo UI"), QStringLiteral("IPAPGothic")});
#else
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic")});
#endif
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

// The Japanese font for the fixed layout, whose boxes are in pixels at 96 dpi: a size in points
// of the design taken at 96 dpi, so that it grows with the boxes on a denser screen (where the
// window system scales pixels) and never with the desktop's preferred text size, which would
// push captions out of their boxes.
inline QFont layoutFont(double points) {
    QFont font = japaneseFont(9);
    font.setPixelSize(qRound(points * 96.0 / 72.0));
    return font;
}

// The font of the two windows' buttons, check boxes and text box: 9 pt at 96 dpi.
inline QFont windowFont() { return layoutFont(9); }
