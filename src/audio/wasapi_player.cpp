#include "audio/wasapi_player.h"

#include "audio/wasapi_engine.h"

namespace audio {

WasapiPlayer::WasapiPlayer(QObject* parent, const QString& endpoint) : EnginePlayer(parent) {
    setEngine(std::make_unique<WasapiEngine>(this, endpoint));
}

WasapiPlayer::~WasapiPlayer() { endEngine(); }

bool WasapiPlayer::streamOpen() const { return engine<WasapiEngine>().streamOpen(); }
int WasapiPlayer::streamOpenCount() const { return engine<WasapiEngine>().streamOpenCount(); }
int WasapiPlayer::endpointAnswersNow() const { return engine<WasapiEngine>().endpointAnswers(); }
QString WasapiPlayer::sessionName() const { return engine<WasapiEngine>().sessionName(); }
QString WasapiPlayer::sessionIconPath() const { return engine<WasapiEngine>().sessionIcon(); }
bool WasapiPlayer::musicCategory() const { return engine<WasapiEngine>().mediaCategory(); }
int WasapiPlayer::sessionNamed() const { return engine<WasapiEngine>().sessionNamed(); }
void WasapiPlayer::simulateEndpointChange() { engine<WasapiEngine>().simulateEndpointChange(); }

}  // namespace audio
