#include "app/main_window_gone.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstring>

namespace {

// The X protocol's DestroyNotify event as XCB hands it over (xcb_destroy_notify_event_t):
// the code in the first byte, high bit set for an event sent by a client, then the sequence,
// the window the event was selected on and the window destroyed.
constexpr std::uint8_t kDestroyNotify = 17;
struct DestroyNotify {
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};

}  // namespace

WindowGoneWatch::WindowGoneWatch(QWidget& window, std::function<void()> gone)
    : window_(window), gone_(std::move(gone)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowGoneWatch::~WindowGoneWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool WindowGoneWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (told_ || eventType != "xcb_generic_event_t" || !message) return false;
    DestroyNotify e;
    std::memcpy(&e, message, sizeof e);
    if ((e.responseType & 0x7f) != kDestroyNotify) return false;
    // Qt forgets a native window it destroys itself (closing, making a new one) before the
    // event comes back: only one the widget still holds was destroyed by someone else.
    const WId own = window_.internalWinId();
    if (own == 0 || e.window != static_cast<std::uint32_t>(own)) return false;
    told_ = true;
    QTimer::singleShot(0, &window_, [gone = gone_] { gone(); });
    return false;  // Qt sees it too
}
