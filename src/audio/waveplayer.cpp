#include "audio/waveplayer.h"

#include <QMetaObject>

namespace audio {

WavePlayer::WavePlayer(QObject* parent) : QObject(parent) {}
WavePlayer::~WavePlayer() = default;

bool WavePlayer::command(const QString& name) {
    error_ = PlayerError::None;
    errorText_.clear();
    if (name == QLatin1String("Open")) return doOpen(fileName_);
    if (name == QLatin1String("Play")) {
        const qint64 from = fromSet_ ? from_ : -1;
        fromSet_ = false;
        if (!doPlay(from)) return false;
        ++pending_;
        return true;
    }
    if (name == QLatin1String("Pause")) {
        doPause();
        return true;
    }
    if (name == QLatin1String("Close")) {
        if (doClose()) reportEnd();
        return true;
    }
    return fail(PlayerError::File, QStringLiteral("不明なコマンドです: %1").arg(name));
}

bool WavePlayer::fail(PlayerError kind, const QString& text) {
    error_ = kind;
    errorText_ = text;
    return false;
}

void WavePlayer::reportEnd() { QMetaObject::invokeMethod(this, &WavePlayer::deliver, Qt::QueuedConnection); }

void WavePlayer::deliver() {
    if (pending_ > 0) --pending_;
    emit done(1);
}

}  // namespace audio
