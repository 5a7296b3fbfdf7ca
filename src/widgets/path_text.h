#pragma once
#include <QChar>
#include <QString>
#include <QStringList>

class QFontMetrics;

// Paths as the windows show them, whatever their names hold.

// The separators of the paths the program shows: '/', and on Windows also '\'.
bool isPathSeparator(QChar c);

// path with a left-to-right mark after each separator, to be laid out left to right: each
// name keeps its own direction and the names read in their order. Without the marks, two
// right-to-left folder names in a row would form one right-to-left run and trade places.
// A path with nothing in it that reads right to left comes back as it is.
QString leftToRightPath(const QString& path);

// text cut to fit width under metrics, keeping its last part, from its last separator on,
// whole: the part before it loses its middle ("…"). Where the last part alone is too wide,
// it keeps its start and its end. A text that fits comes back as it is.
QString fittedPath(const QString& text, const QFontMetrics& metrics, int width);

// A tooltip showing lines as plain text (no markup in a name is taken as such), one line
// each, never wrapped, laid out left to right.
QString plainToolTip(const QStringList& lines);
