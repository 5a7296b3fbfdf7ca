#pragma once
#include <QFont>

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

// Positions and sizes are designed in twips: 15 twips are one pixel at 96 dpi.
constexpr int twips(int t) { return t / 15; }

// Names a control and puts it at its designed place and size, given in twips.
template <typename W>
W* place(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(twips(left), twips(top), twips(width), twips(height));
    return w;
}
