#include "app/startup_fonts.h"

#include <system_error>

#ifdef MELOVA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

FontConfigWarmUp::FontConfigWarmUp() {
#ifdef MELOVA_HAVE_FONTCONFIG
    // fontconfig is thread-safe: should Qt ask before this is done, both read the
    // configuration and one of the two is kept.
    try {
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: Qt reads the configuration itself when it first needs it.
    }
#endif
}

FontConfigWarmUp::~FontConfigWarmUp() { wait(); }

void FontConfigWarmUp::wait() {
    if (thread_.joinable()) thread_.join();
}
