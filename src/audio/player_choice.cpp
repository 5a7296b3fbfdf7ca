#include "audio/player_choice.h"

#include <algorithm>
#include <cstdio>

#include "audio/sdl_player.h"
#ifdef MELOVA_HAVE_PULSE
#include "audio/pulse_player.h"
#endif
#ifdef MELOVA_HAVE_PIPEWIRE
#include "audio/pipewire_player.h"
#endif
#ifdef MELOVA_HAVE_WASAPI
#include "audio/wasapi_player.h"
#endif

namespace audio {

namespace {
// Reports older than this many playbacks back are of playbacks long cut off: dropped.
constexpr size_t kKeepIssued = 64;
}  // namespace

OutputKind chooseOutput(const QString& setting, bool pipeWireBuilt, bool pulseBuilt,
                        const std::function<bool()>& pipeWireAnswers, const std::function<bool()>& pulseAnswers) {
    const QString wanted = setting.trimmed().toLower();
    if (wanted == QLatin1String("sdl")) return OutputKind::Sdl;
    if (wanted == QLatin1String("pipewire")) return pipeWireBuilt ? OutputKind::PipeWire : OutputKind::Sdl;
    if (wanted == QLatin1String("pulse")) return pulseBuilt ? OutputKind::SoundServer : OutputKind::Sdl;
#ifdef _WIN32
    // Windows' own audio path stands where the sound server's does.
    if (wanted == QLatin1String("wasapi")) return pulseBuilt ? OutputKind::SoundServer : OutputKind::Sdl;
#endif
    if (pipeWireBuilt && pipeWireAnswers()) return OutputKind::PipeWire;
    if (pulseBuilt && pulseAnswers()) return OutputKind::SoundServer;
    return OutputKind::Sdl;
}

OutputKind chooseOutput(const QString& setting, bool soundServerBuilt, const std::function<bool()>& answers) {
    return chooseOutput(setting, false, soundServerBuilt, {}, answers);
}

namespace {
std::vector<ChoosingPlayer::Server> libpulseOnly(std::unique_ptr<Player> server, std::function<bool()> answers) {
    std::vector<ChoosingPlayer::Server> servers;
    if (server)
        servers.push_back(ChoosingPlayer::Server{OutputKind::SoundServer, std::move(server), std::move(answers)});
    return servers;
}
bool forces(const QString& setting) {
    const QString wanted = setting.trimmed().toLower();
#ifdef _WIN32
    if (wanted == QLatin1String("wasapi")) return true;
#endif
    return wanted == QLatin1String("sdl") || wanted == QLatin1String("pipewire") || wanted == QLatin1String("pulse");
}
}  // namespace

ChoosingPlayer::ChoosingPlayer(QString setting, std::unique_ptr<Player> server, std::function<bool()> serverAnswers,
                               std::unique_ptr<Player> fallback, QObject* parent)
    : ChoosingPlayer(std::move(setting), libpulseOnly(std::move(server), std::move(serverAnswers)), std::move(fallback),
                     parent) {}

ChoosingPlayer::ChoosingPlayer(QString setting, std::vector<Server> servers, std::unique_ptr<Player> fallback,
                               QObject* parent)
    : Player(parent), setting_(std::move(setting)), servers_(std::move(servers)), fallback_(std::move(fallback)) {
    for (const Server& s : servers_) {
        forward(s.player.get());
        connect(s.player.get(), &Player::outputGone, this, &Player::outputGone);
    }
    forward(fallback_.get());
    // Forced or server-less, the output is known now; otherwise once the servers are asked.
    if (servers_.empty() || forces(setting_)) tell(chosen());
}

ChoosingPlayer::~ChoosingPlayer() = default;

void ChoosingPlayer::forward(Player* output) {
    connect(output, &Player::started, this, [this, output](PlaybackId id, qint64 lengthMs) {
        if (const PlaybackId outer = outerOf(output, id)) emit started(outer, lengthMs);
    });
    connect(output, &Player::aboutToEnd, this, [this, output](PlaybackId id) {
        if (const PlaybackId outer = outerOf(output, id)) emit aboutToEnd(outer);
    });
    connect(output, &Player::ended, this, [this, output](PlaybackId id) {
        if (const PlaybackId outer = outerOf(output, id)) emit ended(outer);
    });
    connect(output, &Player::failed, this, [this, output](PlaybackId id, PlayerError kind, const QString& reason) {
        if (const PlaybackId outer = outerOf(output, id)) emit failed(outer, kind, reason);
    });
}

const ChoosingPlayer::Server* ChoosingPlayer::serverOf(OutputKind kind) const {
    const auto it = std::find_if(servers_.begin(), servers_.end(), [kind](const Server& s) { return s.kind == kind; });
    return it == servers_.end() ? nullptr : &*it;
}

OutputKind ChoosingPlayer::kindOf(const Player* output) const {
    for (const Server& s : servers_)
        if (s.player.get() == output) return s.kind;
    return OutputKind::Sdl;
}

Player* ChoosingPlayer::chosen() const {
    const Server* pipeWire = serverOf(OutputKind::PipeWire);
    const Server* pulse = serverOf(OutputKind::SoundServer);
    const OutputKind kind = chooseOutput(
        setting_, pipeWire != nullptr, pulse != nullptr, [pipeWire] { return pipeWire->answers(); },
        [pulse] { return pulse->answers(); });
    const Server* server = serverOf(kind);
    return server ? server->player.get() : fallback_.get();
}

OutputKind ChoosingPlayer::output() const { return kindOf(current_ ? current_ : chosen()); }

void ChoosingPlayer::tell(Player* output) {
    if (output == told_) return;
    told_ = output;
    const char* line = "Melova: 音声出力: SDL / Sound output: SDL\n";
    switch (kindOf(output)) {
        case OutputKind::PipeWire:
            line = "Melova: 音声出力: PipeWire / Sound output: PipeWire\n";
            break;
        case OutputKind::SoundServer:
#ifdef _WIN32
            line = "Melova: 音声出力: WASAPI / Sound output: WASAPI\n";
#else
            line = "Melova: 音声出力: サウンドサーバー (PulseAudio/PipeWire) / Sound output: the sound server\n";
#endif
            break;
        case OutputKind::Sdl:
            break;
    }
    std::fputs(line, stderr);
}

void ChoosingPlayer::serverAnswersChanged() {
    // Said at once while nothing plays; otherwise at the next play().
    if (!active_) tell(chosen());
}

void ChoosingPlayer::use(Player* output) {
    if (current_ && current_ != output) current_->stop();  // nothing of it is heard beside the new one
    current_ = output;
    active_ = true;
    tell(output);
}

PlaybackId ChoosingPlayer::issue(Player* output, PlaybackId inner) {
    issued_.push_back(Issued{output, inner, ++lastId_});
    while (issued_.size() > kKeepIssued) issued_.pop_front();
    return lastId_;
}

PlaybackId ChoosingPlayer::outerOf(const Player* output, PlaybackId inner) const {
    const auto it = std::find_if(issued_.rbegin(), issued_.rend(),
                                 [&](const Issued& i) { return i.output == output && i.inner == inner; });
    return it == issued_.rend() ? 0 : it->outer;
}

PlaybackId ChoosingPlayer::play(const QString& path, qint64 fromMs) {
    use(chosen());
    return issue(current_, current_->play(path, fromMs));
}

PlaybackId ChoosingPlayer::queue(const QString& path) {
    if (!active_) use(chosen());
    return issue(current_, current_->queue(path));
}

void ChoosingPlayer::unqueue() {
    if (current_) current_->unqueue();
}
void ChoosingPlayer::pause() {
    if (current_) current_->pause();
}
void ChoosingPlayer::resume() {
    if (current_) current_->resume();
}
void ChoosingPlayer::stop() {
    if (current_) current_->stop();
    active_ = false;
}
qint64 ChoosingPlayer::position() const { return current_ ? current_->position() : 0; }
qint64 ChoosingPlayer::lengthMs() const { return current_ ? current_->lengthMs() : 0; }

std::unique_ptr<Player> makePlayer(QObject* parent) {
    const QString setting = qEnvironmentVariable("MELOVA_AUDIO_OUTPUT");
    const QString wanted = setting.trimmed().toLower();
    std::vector<ChoosingPlayer::Server> servers;
    std::vector<std::function<void(ChoosingPlayer*)>> listen;
    // Only the outputs the setting may choose are made: each asks its server on its own thread.
#ifdef MELOVA_HAVE_PIPEWIRE
    if (wanted != QLatin1String("sdl") && wanted != QLatin1String("pulse")) {
        auto pipeWire = std::make_unique<PipeWirePlayer>();
        PipeWirePlayer* raw = pipeWire.get();
        servers.push_back(ChoosingPlayer::Server{OutputKind::PipeWire, std::move(pipeWire),
                                                 [raw] { return raw->serverAnswersNow() == 1; }});
        listen.push_back([raw](ChoosingPlayer* chooser) {
            QObject::connect(raw, &PipeWirePlayer::serverAnswersChanged, chooser,
                             [chooser] { chooser->serverAnswersChanged(); });
        });
    }
#endif
#ifdef MELOVA_HAVE_PULSE
    if (wanted != QLatin1String("sdl") && wanted != QLatin1String("pipewire")) {
        auto pulse = std::make_unique<PulsePlayer>();
        PulsePlayer* raw = pulse.get();
        servers.push_back(ChoosingPlayer::Server{OutputKind::SoundServer, std::move(pulse),
                                                 [raw] { return raw->serverAnswersNow() == 1; }});
        listen.push_back([raw](ChoosingPlayer* chooser) {
            QObject::connect(raw, &PulsePlayer::serverAnswersChanged, chooser,
                             [chooser] { chooser->serverAnswersChanged(); });
        });
    }
#endif
#ifdef MELOVA_HAVE_WASAPI
    // Windows' own audio path first; SDL where no endpoint opens.
    if (wanted != QLatin1String("sdl")) {
        auto wasapi = std::make_unique<WasapiPlayer>();
        WasapiPlayer* raw = wasapi.get();
        servers.push_back(ChoosingPlayer::Server{OutputKind::SoundServer, std::move(wasapi),
                                                 [raw] { return raw->endpointAnswersNow() == 1; }});
        listen.push_back([raw](ChoosingPlayer* chooser) {
            QObject::connect(raw, &WasapiPlayer::endpointAnswersChanged, chooser,
                             [chooser] { chooser->serverAnswersChanged(); });
        });
    }
#endif
    auto player = std::make_unique<ChoosingPlayer>(setting, std::move(servers), std::make_unique<SdlPlayer>(), parent);
    for (const auto& l : listen) l(player.get());
    return player;
}

}  // namespace audio
