#pragma once
#include <QString>
#include <memory>

#include "audio/player.h"

namespace audio {

class PlayerRequests;

// A Player that hands every call to its output's engine, the part where the outputs differ.
// Each output's player makes its engine (setEngine()) and adds what only that engine can
// tell.
//
// Threads: the window thread calls, as the Player interface says; the engine copies each
// request under its lock and its own thread does the work. The engine, and with it its
// thread, goes before the signals' sender does.
class EnginePlayer : public Player {
    Q_OBJECT
public:
    ~EnginePlayer() override;

    PlaybackId play(const QString& path, qint64 fromMs = 0) override;
    PlaybackId queue(const QString& path) override;
    void unqueue() override;
    void pause() override;
    void resume() override;
    void stop() override;

    qint64 position() const override;
    qint64 lengthMs() const override;

protected:
    explicit EnginePlayer(QObject* parent);
    // The engine every call goes to; the derived player's constructor sets it, once.
    void setEngine(std::unique_ptr<PlayerRequests> engine);
    // Ends the engine and its thread. A derived player whose engine reaches it as its own type
    // calls this from its destructor, while it is still that type.
    void endEngine();
    // The engine as the derived player made it (E: its own engine type).
    template <class E>
    E& engine() const {
        return static_cast<E&>(*engine_);
    }

private:
    std::unique_ptr<PlayerRequests> engine_;
};

}  // namespace audio
