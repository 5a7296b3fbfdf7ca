#include "audio/player_choice.h"

#include <cstdio>

#include "audio/sdl_player.h"
#ifdef MELOVA_HAVE_PULSE
#include "audio/pulse_player.h"
#endif

namespace audio {

OutputKind chooseOutput(const QString& setting, bool soundServerBuilt, const std::function<bool()>& answers) {
    const QString wanted = setting.trimmed().toLower();
    if (wanted == QLatin1String("sdl") || !soundServerBuilt) return OutputKind::Sdl;
    if (wanted == QLatin1String("pulse")) return OutputKind::SoundServer;
    return answers() ? OutputKind::SoundServer : OutputKind::Sdl;
}

std::unique_ptr<Player> makePlayer(QObject* parent) {
#ifdef MELOVA_HAVE_PULSE
    constexpr bool built = true;
    const auto answers = [] { return PulsePlayer::serverAnswers(); };
#else
    constexpr bool built = false;
    const auto answers = [] { return false; };
#endif
    const QString setting = qEnvironmentVariable("MELOVA_AUDIO_OUTPUT");
    const OutputKind kind = chooseOutput(setting, built, answers);
#ifdef MELOVA_HAVE_PULSE
    if (kind == OutputKind::SoundServer) {
        std::fputs("Melova: 音声出力: サウンドサーバー (PulseAudio/PipeWire) / Sound output: the sound server\n",
                   stderr);
        return std::make_unique<PulsePlayer>(parent);
    }
#else
    (void)kind;  // built without the sound server's client library: SDL whatever was chosen
#endif
    std::fputs("Melova: 音声出力: SDL / Sound output: SDL\n", stderr);
    return std::make_unique<SdlPlayer>(parent);
}

}  // namespace audio
