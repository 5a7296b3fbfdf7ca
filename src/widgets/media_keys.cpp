#include "widgets/media_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

MediaKeys::MediaKeys(QWidget* window, Buttons buttons) : QObject(window), window_(window), buttons_(buttons) {
    // On the application, not the window: a key goes to the focused control first, and none
    // of them may keep it.
    qApp->installEventFilter(this);
}

MediaKeys::~MediaKeys() { qApp->removeEventFilter(this); }

bool MediaKeys::isMediaKey(int key) {
    switch (key) {
        case Qt::Key_MediaPlay:
        case Qt::Key_MediaTogglePlayPause:
        case Qt::Key_MediaPause:
        case Qt::Key_MediaStop:
        case Qt::Key_MediaNext:
        case Qt::Key_MediaPrevious:
            return true;
        default:
            return false;
    }
}

QAbstractButton* MediaKeys::buttonFor(int key) const {
    QAbstractButton* b = nullptr;
    switch (key) {
        case Qt::Key_MediaPlay:
        case Qt::Key_MediaTogglePlayPause:
            b = buttons_.play->isEnabled() ? buttons_.play : buttons_.pause;
            break;
        case Qt::Key_MediaPause:
            b = buttons_.pause;
            break;
        case Qt::Key_MediaStop:
            b = buttons_.stop;
            break;
        case Qt::Key_MediaNext:
            b = buttons_.next;
            break;
        case Qt::Key_MediaPrevious:
            b = buttons_.previous;
            break;
        default:
            return nullptr;
    }
    return b->isEnabled() ? b : nullptr;
}

bool MediaKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isMediaKey(key->key())) return false;
    if (!key->isAutoRepeat())
        if (QAbstractButton* b = buttonFor(key->key())) b->click();
    return true;
}
