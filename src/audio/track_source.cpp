#include "audio/track_source.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>

#include "audio/sdl_format.h"

namespace audio {

namespace {

// Input frames decoded and put into SDL's converter at a time: a step costs little memory
// whatever the two rates are.
constexpr qint64 kMaxInputFrames = 4096;

}  // namespace

QString unplayableReason(const AudioFormat& f) {
    if (f.channels > kMaxChannels)
        return QStringLiteral("%1 チャンネルの音声は再生できません（%2 チャンネルまで）")
            .arg(f.channels)
            .arg(kMaxChannels);
    if (f.channels < 1) return QStringLiteral("チャンネル数が不正です（%1）").arg(f.channels);
    if (f.rate < 1 || f.rate > kMaxRate)
        return QStringLiteral("サンプリング周波数 %1 Hz の音声は再生できません（%2 Hz まで）")
            .arg(f.rate)
            .arg(kMaxRate);
    return {};
}

TrackSource::~TrackSource() {
    if (stream_) SDL_FreeAudioStream(stream_);
}

bool TrackSource::open(const QString& path) {
    if (!decoder_.open(path)) {
        error_ = decoder_.errorText();
        return false;
    }
    // The header is checked before anything is sized from it.
    error_ = unplayableReason(decoder_.format());
    if (!error_.isEmpty()) {
        decoder_.close();
        return false;
    }
    lengthMs_ = decoder_.frames() * 1000 / decoder_.format().rate;
    return true;
}

bool TrackSource::start(qint64 fromMs, const AudioFormat& device) {
    const AudioFormat f = decoder_.format();
    fromMs_ = std::clamp<qint64>(fromMs, 0, lengthMs_);
    if (!decoder_.seek(fromMs_ * f.rate / 1000)) {
        error_ = QStringLiteral("再生位置に移動できません");
        return false;
    }
    device_ = device;
    if (!(f == device)) {
        stream_ = SDL_NewAudioStream(sdlFormat(f.kind), Uint8(f.channels), f.rate, sdlFormat(device.kind),
                                     Uint8(device.channels), device.rate);
        if (!stream_) {
            error_ = QStringLiteral("この形式の音声は再生できません（%1 Hz、%2 チャンネル: %3）")
                         .arg(f.rate)
                         .arg(f.channels)
                         .arg(QString::fromUtf8(SDL_GetError()));
            return false;
        }
    }
    return true;
}

void TrackSource::noteInputEnd() {
    inputDone_ = true;
    // Short of the header's length: the file is damaged or was cut while playing.
    brokeOff_ = decoder_.tell() < decoder_.frames();
}

qint64 TrackSource::produce(std::vector<quint8>& out, qint64 maxFrames) {
    if (done_ || maxFrames <= 0) return 0;
    const qint64 got = stream_ ? produceConverted(out, maxFrames) : produceDirect(out, maxFrames);
    produced_ += got;
    return got;
}

qint64 TrackSource::produceDirect(std::vector<quint8>& out, qint64 maxFrames) {
    const int fb = device_.frameBytes();
    out.resize(size_t(maxFrames * fb));
    const qint64 got = decoder_.read(out.data(), maxFrames);
    if (got < maxFrames || decoder_.tell() >= decoder_.frames()) {
        noteInputEnd();
        done_ = true;
    }
    out.resize(size_t(got * fb));
    return got;
}

qint64 TrackSource::produceConverted(std::vector<quint8>& out, qint64 maxFrames) {
    const AudioFormat f = decoder_.format();
    const int outFb = device_.frameBytes();
    const int inFb = f.frameBytes();
    while (!inputDone_ && SDL_AudioStreamAvailable(stream_) < maxFrames * outFb) {
        // Input for what is missing, by the ratio of the rates, never more than a bounded step.
        const qint64 missing = maxFrames - SDL_AudioStreamAvailable(stream_) / outFb + 1;
        const qint64 inFrames = std::clamp<qint64>(missing * f.rate / device_.rate + 1, 1, kMaxInputFrames);
        input_.resize(size_t(inFrames * inFb));
        const qint64 got = decoder_.read(input_.data(), inFrames);
        inputFrames_ += got;
        if (got > 0 && SDL_AudioStreamPut(stream_, input_.data(), int(got * inFb)) != 0) {
            error_ = QString::fromUtf8(SDL_GetError());
            brokeOff_ = true;
            inputDone_ = true;
        }
        if (got < inFrames || decoder_.tell() >= decoder_.frames()) noteInputEnd();
        if (inputDone_) {
            // SDL's own flush loses up to several hundred frames at the end of a track
            // (SDL 2.26), so the converter is run on past the end with silence instead and
            // its output cut at the converted length of what the file gave.
            outLimit_ = inputFrames_ * device_.rate / f.rate;
            input_.assign(size_t(kMaxInputFrames * inFb), 0);
            SDL_AudioStreamPut(stream_, input_.data(), int(input_.size()));
            SDL_AudioStreamFlush(stream_);
        }
    }
    if (outLimit_ >= 0) maxFrames = std::min(maxFrames, outLimit_ - produced_);
    out.resize(size_t(std::max<qint64>(maxFrames, 0) * outFb));
    const int got = maxFrames > 0 ? SDL_AudioStreamGet(stream_, out.data(), int(maxFrames * outFb)) : 0;
    const qint64 frames = got > 0 ? got / outFb : 0;
    out.resize(size_t(frames * outFb));
    if (inputDone_ && (produced_ + frames >= outLimit_ || SDL_AudioStreamAvailable(stream_) < outFb)) done_ = true;
    return frames;
}

}  // namespace audio
