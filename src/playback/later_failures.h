#pragma once
#include <QObject>
#include <QString>

namespace library {
class LibraryDb;
}

namespace playback {

// Writes of the library that no press waits for (a pick's shuffle history, the rest of a
// list still being stored) may fail after the press has returned. Each such failure comes
// here on the window thread (the library posts it to this object) and is told as the text
// the user must acknowledge.
class LaterFailureRelay : public QObject {
    Q_OBJECT
public:
    explicit LaterFailureRelay(library::LibraryDb& db, QObject* parent = nullptr);

signals:
    void failed(const QString& text);
};

}  // namespace playback
