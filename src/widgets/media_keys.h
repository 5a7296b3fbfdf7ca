#pragma once
#include <QObject>

class QAbstractButton;
class QWidget;

// The keyboard's media keys while the main window is active, also where no desktop daemon
// takes them: each presses the transport button it names, as a click would, and only while
// that button is enabled. Play and play/pause (most keyboards' play key is the former in name
// and the latter in use) press ▶ where it is enabled, else ❚❚. A key held down presses once.
// Window thread only.
class MediaKeys : public QObject {
public:
    struct Buttons {
        QAbstractButton* play;
        QAbstractButton* pause;
        QAbstractButton* stop;
        QAbstractButton* next;
        QAbstractButton* previous;
    };

    // Listens to the keys of window and its controls; window outlives this object.
    MediaKeys(QWidget* window, Buttons buttons);
    ~MediaKeys() override;

    static bool isMediaKey(int key);
    // The button key would press now: null for other keys and where its button is disabled.
    QAbstractButton* buttonFor(int key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    Buttons buttons_;
};
