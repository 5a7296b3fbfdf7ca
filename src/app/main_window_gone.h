#pragma once
#include <QAbstractNativeEventFilter>
#include <functional>

class QWidget;

// Tells when a window's native window is destroyed by someone else: another X client
// (xdotool windowclose) or a window manager that went away with it. Qt does not report it;
// the window would stay open with nothing on the screen. Only the X11 platform has such an
// event; elsewhere this sees nothing. Lives on the window thread, where Qt hands native events
// to filters.
class WindowGoneWatch : public QAbstractNativeEventFilter {
public:
    // gone() runs from the event loop, once, after window's native window was destroyed while
    // the widget still had it as its own.
    WindowGoneWatch(QWidget& window, std::function<void()> gone);
    ~WindowGoneWatch() override;
    WindowGoneWatch(const WindowGoneWatch&) = delete;
    WindowGoneWatch& operator=(const WindowGoneWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& window_;
    std::function<void()> gone_;
    bool told_ = false;
};
