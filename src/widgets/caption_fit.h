#pragma once
#include <QString>
#include <QStringList>
#include <initializer_list>

class QAbstractButton;
class QLabel;
class QWidget;
class QRect;

// Captions in boxes of a fixed size: where the style's frames and indicators leave too little
// room for a caption at the window's font, that control's font is made smaller until it fits.

// Where the style draws the caption of a push button or check box, in its own coordinates.
QRect captionArea(const QAbstractButton& button);
// Whether text in the control's font fits area whole.
bool captionFits(const QWidget& control, const QString& text, const QRect& area);
// Gives the buttons one font, the largest pixel size up to their font's (and down to 8 px)
// at which every caption fits its button; they then read alike.
void fitCaptions(std::initializer_list<QAbstractButton*> buttons);
// The same for labels whose text changes: every one of texts must fit each label.
void fitLabels(std::initializer_list<QLabel*> labels, const QStringList& texts);
// The widest texts a time "mm:ss" can be, one per digit.
QStringList everyTimeText();
