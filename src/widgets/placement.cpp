#include "widgets/placement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

constexpr int kGap = 8;  // between the two frames, so that they read as two windows

// The room beside mainFrame on one side, within screen: where a frame may go without
// touching mainFrame. Empty when there is none.
struct Side {
    QRect room;
    bool horizontal;  // right or left: the window is put level with the main window's top
};

QRect fitInto(const QRect& room, const QSize& size, const QRect& mainFrame, bool horizontal, bool towardsMain) {
    // Level with the main window's top (right, left) or its left edge (below, above), moved
    // along that edge only as far as the screen asks; next to the main window across it.
    const QSize s = size.boundedTo(room.size());
    QRect r(QPoint(0, 0), s);
    if (horizontal) {
        r.moveTop(std::clamp(mainFrame.top(), room.top(), room.bottom() - s.height() + 1));
        r.moveLeft(towardsMain ? room.right() - s.width() + 1 : room.left());
    } else {
        r.moveLeft(std::clamp(mainFrame.left(), room.left(), room.right() - s.width() + 1));
        r.moveTop(towardsMain ? room.bottom() - s.height() + 1 : room.top());
    }
    return r;
}

}  // namespace

QRect frameBeside(const QRect& mainFrame, const QSize& wanted, const QSize& least, const QRect& screen) {
    const int right = mainFrame.right() + 1 + kGap;
    const int left = mainFrame.left() - kGap;  // the room ends just before this column
    const int below = mainFrame.bottom() + 1 + kGap;
    const int above = mainFrame.top() - kGap;
    // Right and left take the screen's whole height, below and above its whole width.
    const Side sides[] = {
        {QRect(QPoint(right, screen.top()), screen.bottomRight()), true},
        {QRect(screen.topLeft(), QPoint(left - 1, screen.bottom())), true},
        {QRect(QPoint(screen.left(), below), screen.bottomRight()), false},
        {QRect(screen.topLeft(), QPoint(screen.right(), above - 1)), false},
    };
    // Left of the main window and above it, the frame stands against the main window.
    const bool towardsMain[] = {false, true, false, true};

    for (int i = 0; i < 4; ++i) {
        const QRect room = sides[i].room & screen;
        if (room.width() >= wanted.width() && room.height() >= wanted.height())
            return fitInto(room, wanted, mainFrame, sides[i].horizontal, towardsMain[i]);
    }
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < 4; ++i) {
        const QRect room = sides[i].room & screen;
        if (room.width() < least.width() || room.height() < least.height()) continue;
        const QSize s = wanted.boundedTo(room.size());
        const qint64 area = qint64(s.width()) * s.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    if (best >= 0)
        return fitInto(sides[best].room & screen, wanted, mainFrame, sides[best].horizontal, towardsMain[best]);

    // A screen too small for both: the least size, whole on the screen, right of or below the
    // main window as far as the screen lets it.
    const QSize s = least.boundedTo(screen.size());
    QRect r(QPoint(0, 0), s);
    r.moveLeft(std::clamp(right, screen.left(), screen.right() - s.width() + 1));
    r.moveTop(std::clamp(mainFrame.top(), screen.top(), screen.bottom() - s.height() + 1));
    return r;
}

void placeBeside(QWidget* window, const QWidget* mainWindow, const QSize& least) {
    if (!window || !mainWindow) return;
    const QScreen* screen = mainWindow->screen();
    if (!screen) return;
    // The window manager's frame is not known before the window is shown: the main window's
    // stands for it.
    const QRect mainFrame = mainWindow->frameGeometry();
    const QRect mainInner = mainWindow->geometry();
    const QMargins frame(mainInner.left() - mainFrame.left(), mainInner.top() - mainFrame.top(),
                         mainFrame.right() - mainInner.right(), mainFrame.bottom() - mainInner.bottom());
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect outer = frameBeside(mainFrame, window->size() + extra, least + extra, screen->availableGeometry());
    window->setGeometry(outer.marginsRemoved(frame));
}
