#pragma once
#include <QFont>

// The program's Japanese font, with fallbacks for machines that do not have it.
inline QFont japaneseFont(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic")});
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

// Positions and sizes are designed in twips: 15 twips are one pixel at 96 dpi.
constexpr int twips(int t) { return t / 15; }
