#include "app/main_window_controls.h"

#include <QEvent>
#include <algorithm>
#include <cstdlib>

#include "app/main_window.h"
#include "app/single_instance.h"

using desktop::PlayerControls;

namespace {
MainWindow::TransportButton roleOf(PlayerControls::Button b) {
    switch (b) {
        case PlayerControls::Button::Previous:
            return MainWindow::TransportButton::Previous;
        case PlayerControls::Button::Play:
            return MainWindow::TransportButton::Play;
        case PlayerControls::Button::Next:
            return MainWindow::TransportButton::Next;
        case PlayerControls::Button::Pause:
            return MainWindow::TransportButton::Pause;
        case PlayerControls::Button::Stop:
            return MainWindow::TransportButton::Stop;
    }
    return MainWindow::TransportButton::Play;
}

MainWindow::ModeBox roleOf(PlayerControls::Box b) {
    return b == PlayerControls::Box::Shuffle ? MainWindow::ModeBox::Shuffle : MainWindow::ModeBox::Repeat;
}
}  // namespace

WindowControls::WindowControls(MainWindow& window) : window_(window) {
    playback::Transport* t = window_.transport();
    connect(t, &playback::Transport::trackShown, this, &WindowControls::changed);
    connect(t, &playback::Transport::buttonsChanged, this, &WindowControls::changed);
    connect(t, &playback::Transport::pausedChanged, this, &WindowControls::changed);
    // Also when the list runs out: the buttons stay, the status goes to Stopped.
    connect(t, &playback::Transport::statusChanged, this, &WindowControls::changed);
    connect(t, &playback::Transport::seeked, this, [this](qint64 ms) {
        seek_.active = true;
        seek_.ms = ms;
        seek_.since.start();
    });
    const auto forgetSeek = [this] { seek_.active = false; };
    connect(t, &playback::Transport::trackShown, this, forgetSeek);
    connect(t, &playback::Transport::statusChanged, this, forgetSeek);
    connect(t, &playback::Transport::pausedChanged, this, forgetSeek);
    // Behind the changes the seek made, as the bus heard of them before.
    connect(
        t, &playback::Transport::seeked, this,
        [this](qint64 ms) {
            if (service_) service_->seeked(ms);
        },
        Qt::QueuedConnection);
    // Ticking either box changes where next and previous lead, as well as the mode itself.
    for (MainWindow::ModeBox b : {MainWindow::ModeBox::Shuffle, MainWindow::ModeBox::Repeat})
        connect(window_.box(b), &QCheckBox::toggled, this, &WindowControls::changed);
    // The window is disabled while the registration dialog is open: so are its buttons.
    window_.installEventFilter(this);
}

bool WindowControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::EnabledChange) changed();
    return QObject::eventFilter(watched, event);
}

void WindowControls::changed() {
    // One change of the window comes as several of the transport's signals (a track heard
    // moves the track, the status and the buttons). The bus is told once, in an event of its
    // own after the window has shown the change, so that the window thread answers its other
    // events in between instead of working out and sending the properties again for each.
    if (!service_ || tellPending_) return;
    tellPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            tellPending_ = false;
            if (service_) service_->changed();
        },
        Qt::QueuedConnection);
}

bool WindowControls::isEnabled(Button button) const { return window_.button(roleOf(button))->isEnabled(); }

void WindowControls::press(Button button) { window_.button(roleOf(button))->click(); }

bool WindowControls::wouldStart(Button button) const {
    if (button != Button::Next && button != Button::Previous) return isEnabled(button);
    return window_.transport()->wouldStart(button == Button::Next ? playback::Direction::Next
                                                                  : playback::Direction::Previous);
}

bool WindowControls::isChecked(Box box) const { return window_.box(roleOf(box))->isChecked(); }

bool WindowControls::isEnabled(Box box) const { return window_.box(roleOf(box))->isEnabled(); }

void WindowControls::setChecked(Box box, bool checked) {
    QCheckBox* b = window_.box(roleOf(box));
    if (b->isChecked() != checked) b->click();
}

void WindowControls::raise() {
    raiseWindow(window_);
    if (window_.registration()) raiseWindow(*window_.registration());  // the dialog stays above it
}

bool WindowControls::canSeek() const { return window_.slider()->isEnabled() && window_.transport()->canSeek(); }

void WindowControls::seek(qint64 ms) {
    // As the slider would: to its tenth of a second, within its range.
    SeekSlider* slider = window_.slider();
    const int value = int(qBound(qint64(slider->minimum()), ms / 100, qint64(slider->maximum())));
    emit slider->clickedValue(value);
}

PlayerControls::Status WindowControls::status() const {
    switch (window_.transport()->status()) {
        case playback::Transport::Status::Playing:
            return Status::Playing;
        case playback::Transport::Status::Paused:
            return Status::Paused;
        case playback::Transport::Status::Stopped:
            break;
    }
    return Status::Stopped;
}

PlayerControls::Track WindowControls::track() const {
    const playback::Transport* t = window_.transport();
    return {t->heardPath(), t->heardLengthMs(), t->heardSerial()};
}

qint64 WindowControls::positionMs() const {
    const qint64 heard = window_.transport()->position();
    if (!seek_.active) return heard;
    const qint64 since = seek_.since.elapsed();
    // Heard from the seek's target on: the player has it. Until then the sound to come is the
    // target's.
    if ((heard >= seek_.ms - kAgreeMs && heard <= seek_.ms + since + kAgreeMs) || since > kGiveUpMs) {
        seek_.active = false;
        return heard;
    }
    return seek_.ms;
}
