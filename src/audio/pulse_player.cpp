#include "audio/pulse_player.h"

#include <pulse/pulseaudio.h>

#include <chrono>

#include "audio/pulse_engine.h"

namespace audio {

PulsePlayer::PulsePlayer(QObject* parent, const QString& server) : EnginePlayer(parent) {
    setEngine(std::make_unique<PulseEngine>(this, server));
}

bool PulsePlayer::streamOpen() const { return engine<PulseEngine>().streamOpen(); }
int PulsePlayer::streamOpenCount() const { return engine<PulseEngine>().streamOpenCount(); }
int PulsePlayer::serverAnswersNow() const { return engine<PulseEngine>().serverAnswers(); }

bool PulsePlayer::serverAnswers(const QString& server, int timeoutMs) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Melova");
    const QByteArray address = server.toUtf8();
    bool ready = false;
    if (context && pa_context_connect(context, address.isEmpty() ? nullptr : address.constData(),
                                      PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (s == PA_CONTEXT_READY) ready = true;
            if (ready || !PA_CONTEXT_IS_GOOD(s) || std::chrono::steady_clock::now() >= deadline) break;
            if (pa_mainloop_prepare(loop, 20000) < 0 || pa_mainloop_poll(loop) < 0) break;
            pa_mainloop_dispatch(loop);
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

}  // namespace audio
