#pragma once
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "audio/player.h"

namespace audio {

// SoundServer: libpulse's (PulseAudio, or PipeWire through its PulseAudio service).
enum class OutputKind { SoundServer, Sdl, PipeWire };

// The output the program plays through. MELOVA_AUDIO_OUTPUT set to "pipewire", "pulse" or
// "sdl" forces one (SDL where the build lacks it); otherwise PipeWire's own where PipeWire
// answers, else libpulse's where a PulseAudio server answers, else SDL (ALSA alone, other
// systems). The `answers` calls ask whether each server answers, only as far as needed.
OutputKind chooseOutput(const QString& setting, bool pipeWireBuilt, bool pulseBuilt,
                        const std::function<bool()>& pipeWireAnswers, const std::function<bool()>& pulseAnswers);
// The same without PipeWire's own output.
OutputKind chooseOutput(const QString& setting, bool soundServerBuilt, const std::function<bool()>& answers);

// The player the window drives: it chooses the output again at every play() (and at a
// queue() with nothing playing), so that a sound server that answers only after the start is
// played through from the next track on, and one that went away leaves the next on SDL. It
// says on the terminal which output plays whenever that changes. Identities are its own: the
// outputs' reports are handed on under them.
//
// Threads: the window thread only. Nothing here waits: whether the server answers is what
// the server's player found at its last look, made on its own thread.
class ChoosingPlayer : public Player {
    Q_OBJECT
public:
    // A server's player and whether its server answers now, without waiting.
    struct Server {
        OutputKind kind;
        std::unique_ptr<Player> player;
        std::function<bool()> answers;
    };
    // servers: the servers' players this build and the setting allow, at most one of each
    // kind; fallback: SDL's player.
    ChoosingPlayer(QString setting, std::vector<Server> servers, std::unique_ptr<Player> fallback,
                   QObject* parent = nullptr);
    // With libpulse's player alone (null where there is none).
    ChoosingPlayer(QString setting, std::unique_ptr<Player> server, std::function<bool()> serverAnswers,
                   std::unique_ptr<Player> fallback, QObject* parent = nullptr);
    ~ChoosingPlayer() override;

    PlaybackId play(const QString& path, qint64 fromMs = 0) override;
    PlaybackId queue(const QString& path) override;
    void unqueue() override;
    void pause() override;
    void resume() override;
    void stop() override;
    qint64 position() const override;
    qint64 lengthMs() const override;

    // The output the last play() went to (or the next one would, before any).
    OutputKind output() const;
    // A server's player found that its server answers, or no longer does.
    void serverAnswersChanged();

private:
    struct Issued {
        const Player* output;
        PlaybackId inner;
        PlaybackId outer;
    };
    Player* chosen() const;
    const Server* serverOf(OutputKind kind) const;
    OutputKind kindOf(const Player* output) const;
    void use(Player* output);
    void tell(Player* output);
    PlaybackId issue(Player* output, PlaybackId inner);
    PlaybackId outerOf(const Player* output, PlaybackId inner) const;
    void forward(Player* output);

    const QString setting_;
    std::vector<Server> servers_;
    std::unique_ptr<Player> fallback_;
    Player* current_ = nullptr;  // the output the last play() went to
    Player* told_ = nullptr;     // the output last said on the terminal
    bool active_ = false;        // something was played since the last stop()
    PlaybackId lastId_ = 0;
    std::deque<Issued> issued_;  // the latest playbacks, for the reports that may still come
};

// Makes the player on the outputs this build and the setting allow.
std::unique_ptr<Player> makePlayer(QObject* parent = nullptr);

}  // namespace audio
