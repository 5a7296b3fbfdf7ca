#include "audio/sdl_player.h"

#include <QMetaObject>
#include <atomic>

namespace audio {

// Placeholder until the engine thread lands: every playback fails as a device error, so
// the window's code can be written and linked against the real type.
class Engine {
public:
    std::atomic<PlaybackId> nextId{0};
};

SdlPlayer::SdlPlayer(QObject* parent, const QString& audioDriver) : Player(parent), engine_(std::make_unique<Engine>()) {
    Q_UNUSED(audioDriver);
}

SdlPlayer::~SdlPlayer() = default;

PlaybackId SdlPlayer::play(const QString& path, qint64 fromMs) {
    Q_UNUSED(path);
    Q_UNUSED(fromMs);
    const PlaybackId id = ++engine_->nextId;
    QMetaObject::invokeMethod(
        this, [this, id] { emit failed(id, PlayerError::Device, QStringLiteral("オーディオ出力はまだ使えません")); },
        Qt::QueuedConnection);
    return id;
}

PlaybackId SdlPlayer::queue(const QString& path) { return play(path, 0); }
void SdlPlayer::unqueue() {}
void SdlPlayer::pause() {}
void SdlPlayer::resume() {}
void SdlPlayer::stop() {}
qint64 SdlPlayer::position() const { return 0; }
qint64 SdlPlayer::lengthMs() const { return 0; }
bool SdlPlayer::deviceOpen() const { return false; }
int SdlPlayer::deviceOpenCount() const { return 0; }
int SdlPlayer::periodFrames() { return 4096; }

}  // namespace audio
