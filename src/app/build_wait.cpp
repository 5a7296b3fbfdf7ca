#include "app/build_wait.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <utility>

BuildWait::BuildWait(QWidget* window, QLabel* label, QObject* parent)
    : QObject(parent), window_(window), label_(label) {
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(kShowCountAfterMs);
    connect(&showTimer_, &QTimer::timeout, this, &BuildWait::showCount);
    cursorTimer_.setSingleShot(true);
    cursorTimer_.setInterval(kBusyCursorAfterMs);
    connect(&cursorTimer_, &QTimer::timeout, this, [this] {
        cursorShown_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    });
}

BuildWait::~BuildWait() {
    if (active_) qApp->removeEventFilter(this);
    if (cursorShown_) QApplication::restoreOverrideCursor();
}

QString BuildWait::countText(int found) {
    return QStringLiteral(" トラックリストを作っています… 見つかったファイル %L1 件").arg(found);
}

void BuildWait::begin() {
    if (active_) return;
    active_ = true;
    shown_ = false;
    awaitingTrack_ = false;
    found_ = 0;
    before_ = label_->text();
    cursorTimer_.start();
    qApp->installEventFilter(this);
    showTimer_.start();
}

void BuildWait::progress(int found) {
    found_ = found;
    if (shown_) label_->setText(countText(found_));
}

void BuildWait::showCount() {
    if (!active_) return;
    shown_ = true;
    label_->setText(countText(found_));
}

void BuildWait::end(bool startsTrack) {
    if (!active_) return;
    active_ = false;
    showTimer_.stop();
    qApp->removeEventFilter(this);
    cursorTimer_.stop();
    if (std::exchange(cursorShown_, false)) QApplication::restoreOverrideCursor();
    if (shown_ && !startsTrack) label_->setText(before_);
    awaitingTrack_ = shown_ && startsTrack;
    shown_ = false;
    if (closeHeld_) {
        closeHeld_ = false;
        window_->close();
    }
}

void BuildWait::settled(bool trackShown) {
    if (awaitingTrack_ && !trackShown) label_->setText(before_);
    awaitingTrack_ = false;
}

bool BuildWait::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return false;
    }
    // Only the main window's own input waits; other windows (the problem lists) stay usable.
    const auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == window_;
}
