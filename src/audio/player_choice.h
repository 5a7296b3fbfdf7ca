#pragma once
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

#include "audio/player.h"

namespace audio {

enum class OutputKind { SoundServer, Sdl };

// The output the program plays through. MELOVA_AUDIO_OUTPUT set to "pulse" or "sdl" forces
// one; otherwise the sound server's own (PulseAudio or PipeWire) where one answers, else SDL
// (ALSA alone, other systems). `answers` asks whether a server answers.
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
    // server: the sound server's player (null where there is none); serverAnswers(): whether
    // it answers now, without waiting; fallback: SDL's player.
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
    // The server's player found that its server answers, or no longer does.
    void serverAnswersChanged();

private:
    struct Issued {
        const Player* output;
        PlaybackId inner;
        PlaybackId outer;
    };
    Player* chosen() const;
    void use(Player* output);
    void tell(Player* output);
    PlaybackId issue(Player* output, PlaybackId inner);
    PlaybackId outerOf(const Player* output, PlaybackId inner) const;
    void forward(Player* output);

    const QString setting_;
    std::unique_ptr<Player> server_;
    std::function<bool()> serverAnswers_;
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
