#pragma once
#include <QElapsedTimer>
#include <QObject>

#include "desktop/mpris.h"

class MainWindow;

// The main window as the desktop's player controls see it: each action is a click on the
// window's own button or slider, and each state is what the window shows. Lives on the
// window thread with the window; tells the MPRIS service, once per turn of the window's event
// loop and after the window itself, whenever any of it may have changed. Built only where the
// program answers the desktop's media controls (MELOVA_MPRIS).
class WindowControls : public QObject, public desktop::PlayerControls {
    Q_OBJECT
public:
    // The window must have loaded (its transport exists) and outlive this object.
    explicit WindowControls(MainWindow& window);

    // The service that hears of every change; may be null.
    void setService(desktop::MprisService* service) { service_ = service; }

    bool isEnabled(Button button) const override;
    void press(Button button) override;
    bool wouldStart(Button button) const override;
    bool isChecked(Box box) const override;
    bool isEnabled(Box box) const override;
    void setChecked(Box box, bool checked) override;
    void raise() override;
    bool canSeek() const override;
    void seek(qint64 ms) override;
    Status status() const override;
    Track track() const override;
    qint64 positionMs() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();

    // A seek is heard a moment after it is made, and until then the player still tells where
    // the sound was (or nothing). The bus reads the seek's target until the player tells a
    // position from there on, the status or the track changes, or kGiveUpMs have passed: so
    // two quick relative seeks add up.
    struct PendingSeek {
        bool active = false;
        qint64 ms = 0;
        QElapsedTimer since;
    };
    static constexpr qint64 kAgreeMs = 150;
    static constexpr qint64 kGiveUpMs = 3000;
    mutable PendingSeek seek_;

    MainWindow& window_;
    desktop::MprisService* service_ = nullptr;
    bool tellPending_ = false;  // a call of the service's changed() is on its way
};
