#pragma once
#include <QString>

class QWidget;

// What the opening of data.mdb did that the user should hear of once, at this start: a journal
// that belonged to another file (the file was replaced, by a restored backup say, while a write
// of the other was cut off) was set aside rather than applied.
QString setAsideJournalNote(const QString& databasePath, const QString& setAsideAs);

// Tells it on the terminal and in a box over the window that takes no input from it (the window
// stays usable).
void tellStartupNote(QWidget& window, const QString& note);
