#include "audio/player_choice.h"

#include <algorithm>
#include <cstdio>

#include "audio/sdl_player.h"
#ifdef MELOVA_HAVE_PULSE
#include "audio/pulse_player.h"
#endif
#ifdef MELOVA_HAVE_WASAPI
#include "audio/wasapi_player.h"
#endif

namespace audio {

namespace {
// Reports older than this many playbacks back are of playbacks long cut off: dropped.
constexpr size_t kKeepIssued = 64;
}  // namespace

OutputKind chooseOutput(const QString& setting, bool soundServerBuilt, const std::function<bool()>& answers) {
    const QString wanted = setting.trimmed().toLower();
    if (wanted == QLatin1String("sdl") || !soundServerBuilt) return OutputKind::Sdl;
    if (wanted == QLatin1String("pulse")) return OutputKind::SoundServer;
#ifdef _WIN32
    if (wanted == QLatin1String("wasapi")) return OutputKind::SoundServer;
#endif
    return answers() ? OutputKind::SoundServer : OutputKind::Sdl;
}

ChoosingPlayer::ChoosingPlayer(QString setting, std::unique_ptr<Player> server, std::function<bool()> serverAnswers,
                               std::unique_ptr<Player> fallback, QObject* parent)
    : Player(parent),
      setting_(std::move(setting)),
      server_(std::move(server)),
      serverAnswers_(std::move(serverAnswers)),
      fallback_(std::move(fallback)) {
    if (server_) forward(server_.get());
    forward(fallback_.get());
    if (server_) connect(server_.get(), &Player::outputGone, this, &Player::outputGone);
    // Forced or server-less, the output is known now; otherwise once the server is asked.
    if (!server_ || chooseOutput(setting_, true, [] { return false; }) == OutputKind::SoundServer) tell(chosen());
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

Player* ChoosingPlayer::chosen() const {
    const OutputKind kind = chooseOutput(setting_, server_ != nullptr, serverAnswers_);
    return kind == OutputKind::SoundServer ? server_.get() : fallback_.get();
}

OutputKind ChoosingPlayer::output() const {
    const Player* p = current_ ? current_ : chosen();
    return p == server_.get() ? OutputKind::SoundServer : OutputKind::Sdl;
}

void ChoosingPlayer::tell(Player* output) {
    if (output == told_) return;
    told_ = output;
#ifdef _WIN32
    const char* serverText = "Melova: 音声出力: WASAPI / Sound output: WASAPI\n";
#else
    const char* serverText =
        "Melova: 音声出力: サウンドサーバー (PulseAudio/PipeWire) / Sound output: the sound server\n";
#endif
    std::fputs(output == server_.get() ? serverText : "Melova: 音声出力: SDL / Sound output: SDL\n", stderr);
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
    auto sdl = std::make_unique<SdlPlayer>();
#ifdef MELOVA_HAVE_PULSE
    if (chooseOutput(setting, true, [] { return true; }) == OutputKind::SoundServer) {
        auto pulse = std::make_unique<PulsePlayer>();
        PulsePlayer* raw = pulse.get();
        auto player = std::make_unique<ChoosingPlayer>(
            setting, std::move(pulse), [raw] { return raw->serverAnswersNow() == 1; }, std::move(sdl), parent);
        ChoosingPlayer* chooser = player.get();
        QObject::connect(raw, &PulsePlayer::serverAnswersChanged, chooser,
                         [chooser] { chooser->serverAnswersChanged(); });
        return player;
    }
#endif
#ifdef MELOVA_HAVE_WASAPI
    // Windows' own audio path first; SDL where no endpoint opens.
    if (chooseOutput(setting, true, [] { return true; }) == OutputKind::SoundServer) {
        auto wasapi = std::make_unique<WasapiPlayer>();
        WasapiPlayer* raw = wasapi.get();
        auto player = std::make_unique<ChoosingPlayer>(
            setting, std::move(wasapi), [raw] { return raw->endpointAnswersNow() == 1; }, std::move(sdl), parent);
        ChoosingPlayer* chooser = player.get();
        QObject::connect(raw, &WasapiPlayer::endpointAnswersChanged, chooser,
                         [chooser] { chooser->serverAnswersChanged(); });
        return player;
    }
#endif
    return std::make_unique<ChoosingPlayer>(
        setting, nullptr, [] { return false; }, std::move(sdl), parent);
}

}  // namespace audio
