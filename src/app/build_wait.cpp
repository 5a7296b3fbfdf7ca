#include "app/build_wait.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <climits>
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

QString BuildWait::countText(int found, const QFontMetrics& metrics, int width) {
    // The label's size and font are fixed by the layout, and a count of a million is wide.
    for (const QString& wording :
         {QStringLiteral(" トラックリストを作っています… 見つかったファイル %L1 件"),
          QStringLiteral(" トラックリストを作成中… 見つかったファイル %L1 件"),
          QStringLiteral(" 作成中… 見つかったファイル %L1 件"), QStringLiteral(" 見つかったファイル %L1 件")}) {
        const QString text = wording.arg(found);
        if (metrics.horizontalAdvance(text) <= width) return text;
    }
    return {};
}

void BuildWait::setButtons(QWidget* play, QWidget* stop, const QList<QWidget*>& others) {
    play_ = play;
    stop_ = stop;
    others_ = others;
}

void BuildWait::begin() {
    if (active_) return;
    active_ = true;
    if (play_) {
        stop_->setEnabled(true);
        for (QWidget* b : others_) b->setEnabled(false);
        // Not to the next control in the Tab order, where the next Space would act on it.
        if (window_->focusWidget() == play_) stop_->setFocus(Qt::OtherFocusReason);
        play_->setEnabled(false);
    }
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
    if (shown_) showCount();
}

void BuildWait::showCount() {
    if (!active_) return;
    if (!shown_) {
        fontBefore_ = label_->font();
        fontChanged_ = false;
    }
    shown_ = true;
    const int width = label_->contentsRect().width() - 2 * label_->margin() - 2;
    QString text = countText(found_, QFontMetrics(fontBefore_), width);
    QFont font = fontBefore_;
    // Wider than the label even in the fewest words (a font wider than the layout's own, a
    // count of billions): a smaller font rather than a cut.
    const bool pixels = font.pixelSize() > 0;
    for (qreal size = pixels ? font.pixelSize() : font.pointSizeF(); text.isEmpty() && size > 6; --size) {
        if (pixels)
            font.setPixelSize(static_cast<int>(size) - 1);
        else
            font.setPointSizeF(size - 1);
        text = countText(found_, QFontMetrics(font), width);
    }
    if (text.isEmpty()) text = countText(found_, QFontMetrics(font), INT_MAX);
    if (font != label_->font()) {
        label_->setFont(font);
        fontChanged_ = font != fontBefore_;
    }
    label_->setText(text);
}

void BuildWait::restoreLabel() {
    label_->setText(before_);
    if (std::exchange(fontChanged_, false)) label_->setFont(fontBefore_);
}

void BuildWait::end(bool startsTrack) {
    if (!active_) return;
    active_ = false;
    showTimer_.stop();
    qApp->removeEventFilter(this);
    cursorTimer_.stop();
    if (std::exchange(cursorShown_, false)) QApplication::restoreOverrideCursor();
    if (play_) {
        play_->setEnabled(true);
        if (window_->focusWidget() == stop_) play_->setFocus(Qt::OtherFocusReason);
        stop_->setEnabled(false);
    }
    if (shown_ && !startsTrack) restoreLabel();
    awaitingTrack_ = shown_ && startsTrack;
    shown_ = false;
    if (closeHeld_) {
        closeHeld_ = false;
        window_->close();
    }
}

void BuildWait::settled(bool trackShown) {
    if (awaitingTrack_ && !trackShown) restoreLabel();
    if (awaitingTrack_ && trackShown && std::exchange(fontChanged_, false)) label_->setFont(fontBefore_);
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
    if (widget && stop_ && widget == stop_) return false;
    return widget && widget->window() == window_;
}
