#pragma once
#include <QString>

namespace playback {

// Milliseconds as "mm:ss": whole seconds, minutes modulo 60 (hours are dropped).
QString timetext(qint64 ms);

}  // namespace playback
