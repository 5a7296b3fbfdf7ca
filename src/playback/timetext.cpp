#include "playback/timetext.h"

namespace playback {

QString timetext(qint64 ms) {
    const qint64 s = ms < 0 ? 0 : ms / 1000;
    const qint64 seconds = s % 60;
    const qint64 minutes = (s / 60) % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

}  // namespace playback
