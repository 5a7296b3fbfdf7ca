#include "audio/track_source.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>
#include <utility>

#include "audio/output_format.h"
#include "audio/sdl_format.h"

namespace audio {

namespace {

// Input frames decoded and put into SDL's converter at a time, as far as whole rate steps
// allow (below): little memory at the usual rates.
constexpr qint64 kMaxInputFrames = 4096;

// SDL 2's converter resamples each piece put into it on its own: the piece's first output
// frame lies on its first input frame, and it gives floor(frames * out / in) frames. A piece
// that is not a whole number of rate steps (in / gcd(in, out) frames, which make exactly
// out / gcd frames) drops the fraction and shifts all that follows back by it; over a track
// that adds up to frames of its end, which the cut at its converted length then replaces with
// the silence fed past its end. Pieces of whole steps keep the output on the input's timeline
// (at two rates with no common step, a step is a second of input: still bounded).
qint64 rateStep(int inRate, int outRate) { return inRate / std::gcd(inRate, outRate); }
qint64 roundUp(qint64 frames, qint64 step) { return (frames + step - 1) / step * step; }

// SDL 2's converter keeps back the last input frames of each piece, for the next one's filter;
// its first piece is cut there, short of them, which would put every later piece off the
// steps. The count is SDL's own (it follows from the two rates), so it is read from a stream
// of the same formats: it gives nothing until it has twice that many frames. 0 where a
// converter gives sound sooner (it keeps its own place between pieces).
qint64 heldBackFrames(const AudioFormat& in, const AudioFormat& out) {
    SDL_AudioStream* probe = SDL_NewAudioStream(sdlFormat(in.kind), Uint8(in.channels), in.rate, sdlFormat(out.kind),
                                                Uint8(out.channels), out.rate);
    if (!probe) return 0;
    const std::vector<quint8> frame(size_t(in.frameBytes()), 0);
    // Far more than SDL keeps back at any two rates a file may have.
    const qint64 limit = 4 * 512 * qint64(kMaxRate) / std::max(out.rate, 1) + 2048;
    qint64 put = 0;
    while (put < limit && SDL_AudioStreamAvailable(probe) == 0 &&
           SDL_AudioStreamPut(probe, frame.data(), int(frame.size())) == 0)
        ++put;
    const bool gave = SDL_AudioStreamAvailable(probe) > 0;
    SDL_FreeAudioStream(probe);
    return gave && put % 2 == 0 ? put / 2 : 0;
}

// SDL 2's converter sizes its work by the ratio of the rates: each piece put into it costs what
// it keeps back (hundreds of frames) times that ratio, hundreds of megabytes from 1 Hz to 48 kHz.
// A file below this rate reaches the converter with each frame held for as many frames as
// bring it up to this rate, a ratio no greater than a 1-kHz file's.
constexpr int kMinConverterRate = 1000;

int holdFor(int rate) { return rate >= kMinConverterRate ? 1 : (kMinConverterRate + rate - 1) / rate; }

// A file's channel's share of the left and the right of a stereo mix, by the order of the
// extensible WAV form's speakers: front left, front right, centre, LFE, back left and right,
// front left and right of centre, back centre, side left and right, then those overhead. The
// LFE is left out, as mixes to two speakers do; channels past those named go to both sides.
std::pair<float, float> stereoShare(int channel) {
    constexpr float kHalf = 0.7071f;  // -3 dB: as loud in the mix as on one side
    static const std::pair<float, float> kShares[] = {
        {1, 0}, {0, 1}, {kHalf, kHalf}, {0, 0}, {1, 0},         {0, 1}, {1, 0}, {0, 1},         {kHalf, kHalf},
        {1, 0}, {0, 1}, {kHalf, kHalf}, {1, 0}, {kHalf, kHalf}, {0, 1}, {1, 0}, {kHalf, kHalf}, {0, 1}};
    return channel < int(std::size(kShares)) ? kShares[channel] : std::pair<float, float>{kHalf, kHalf};
}

}  // namespace

QString unplayableReason(const AudioFormat& f) {
    if (f.channels > kMaxFileChannels)
        return QStringLiteral("%1 チャンネルの音声は再生できません（%2 チャンネルまで）")
            .arg(f.channels)
            .arg(kMaxFileChannels);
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
    const AudioFormat f = decoder_.format();
    // More channels than an output takes: a stereo mix of them.
    mix_ = f.channels > kMaxOutputChannels;
    source_ = mix_ ? AudioFormat{f.rate, 2, SampleKind::Float32} : f;
    if (mix_) {
        shares_.clear();
        float left = 0, right = 0;
        for (int c = 0; c < f.channels; ++c) {
            shares_.push_back(stereoShare(c));
            left += shares_.back().first * shares_.back().first;
            right += shares_.back().second * shares_.back().second;
        }
        // As loud as the channels are together (as much power in the mix as in them, where they
        // differ); what would still go past full scale is held there.
        const float scale = 1.0f / std::sqrt(std::max({left, right, 1.0f}));
        for (auto& [l, r] : shares_) {
            l *= scale;
            r *= scale;
        }
    }
    return true;
}

qint64 TrackSource::readSource(quint8* into, qint64 frames) {
    if (!mix_) return decoder_.read(into, frames);
    const AudioFormat f = decoder_.format();
    constexpr qint64 kPiece = 4096;
    auto* out = reinterpret_cast<float*>(into);
    qint64 done = 0;
    while (done < frames) {
        const qint64 want = std::min(kPiece, frames - done);
        wide_.resize(size_t(want * f.frameBytes()));
        const qint64 got = decoder_.read(wide_.data(), want);
        for (qint64 i = 0; i < got; ++i) {
            float left = 0, right = 0;
            for (int c = 0; c < f.channels; ++c) {
                const size_t at = size_t(i * f.channels + c);
                float v = 0;
                switch (f.kind) {
                    case SampleKind::Int16:
                        v = float(reinterpret_cast<const qint16*>(wide_.data())[at]) / 32768.0f;
                        break;
                    case SampleKind::Int32:
                        v = float(reinterpret_cast<const qint32*>(wide_.data())[at]) / 2147483648.0f;
                        break;
                    case SampleKind::Float32:
                        v = reinterpret_cast<const float*>(wide_.data())[at];
                        break;
                }
                left += v * shares_[size_t(c)].first;
                right += v * shares_[size_t(c)].second;
            }
            out[2 * (done + i)] = std::clamp(left, -1.0f, 1.0f);
            out[2 * (done + i) + 1] = std::clamp(right, -1.0f, 1.0f);
        }
        done += got;
        if (got < want) break;
    }
    return done;
}

bool TrackSource::start(qint64 fromMs, const AudioFormat& device) {
    const AudioFormat f = source_;
    fromMs_ = std::clamp<qint64>(fromMs, 0, lengthMs_);
    if (!decoder_.seek(fromMs_ * f.rate / 1000)) {
        error_ = QStringLiteral("再生位置に移動できません");
        return false;
    }
    // An output takes up to a second before the first of it is heard.
    decoder_.readSoon(1000);
    device_ = device;
    if (!(f == device)) {
        hold_ = holdFor(f.rate);
        in_ = AudioFormat{f.rate * hold_, f.channels, f.kind};
        stream_ = SDL_NewAudioStream(sdlFormat(in_.kind), Uint8(in_.channels), in_.rate, sdlFormat(device.kind),
                                     Uint8(device.channels), device.rate);
        if (!stream_) {
            error_ = QStringLiteral("この形式の音声は変換できません（%1 Hz、%2 チャンネル）（詳細: %3）")
                         .arg(f.rate)
                         .arg(f.channels)
                         .arg(QString::fromUtf8(SDL_GetError()));
            return false;
        }
        if (in_.rate != device.rate) {
            step_ = rateStep(in_.rate, device.rate);
            lead_ = heldBackFrames(in_, device);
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
    const qint64 got = readSource(out.data(), maxFrames);
    if (got < maxFrames || decoder_.tell() >= decoder_.frames()) {
        noteInputEnd();
        done_ = true;
    }
    out.resize(size_t(got * fb));
    return got;
}

qint64 TrackSource::readInput(quint8* into, qint64 frames) {
    if (hold_ == 1) return readSource(into, frames);
    const int fb = in_.frameBytes();
    qint64 done = 0;
    while (done < frames) {
        if (heldLeft_ == 0) {
            // Enough of the file's frames for what is asked, each held hold_ times.
            const qint64 want = (frames - done + hold_ - 1) / hold_;
            held_.resize(size_t(want * fb));
            const qint64 got = readSource(held_.data(), want);
            if (got == 0) break;
            heldFrames_ = got;
            heldNext_ = 0;
            heldLeft_ = hold_;
        }
        const quint8* frame = held_.data() + heldNext_ * fb;
        for (; heldLeft_ > 0 && done < frames; --heldLeft_, ++done) std::memcpy(into + done * fb, frame, size_t(fb));
        if (heldLeft_ == 0 && ++heldNext_ < heldFrames_) heldLeft_ = hold_;
    }
    return done;
}

qint64 TrackSource::produceConverted(std::vector<quint8>& out, qint64 maxFrames) {
    const AudioFormat f = in_;
    const int outFb = device_.frameBytes();
    const int inFb = f.frameBytes();
    while (!inputDone_ && SDL_AudioStreamAvailable(stream_) < maxFrames * outFb) {
        // Input for what is missing, by the ratio of the rates, in a bounded step. The first
        // piece is what the converter keeps back; every later one is whole rate steps and no
        // shorter than that (SDL would gather a shorter one into pieces of its own).
        const qint64 missing = maxFrames - SDL_AudioStreamAvailable(stream_) / outFb + 1;
        qint64 inFrames = std::clamp<qint64>(missing * f.rate / device_.rate + 1, 1, kMaxInputFrames);
        inFrames = putFrames_ == 0 && lead_ > 0 ? lead_ : roundUp(std::max(inFrames, lead_), step_);
        input_.resize(size_t(inFrames * inFb));
        const qint64 got = std::max<qint64>(readInput(input_.data(), inFrames), 0);
        inputFrames_ += got;
        if (got < inFrames || (decoder_.tell() >= decoder_.frames() && heldLeft_ == 0)) noteInputEnd();
        // The last piece is made whole with silence, so the converter stays on its steps.
        const qint64 pieceFrames = inputDone_ ? inFrames : got;
        std::fill(input_.begin() + qsizetype(got * inFb), input_.end(), quint8(0));
        putFrames_ += pieceFrames;
        if (pieceFrames > 0 && SDL_AudioStreamPut(stream_, input_.data(), int(pieceFrames * inFb)) != 0) {
            error_ = QStringLiteral("音声を変換できませんでした（詳細: %1）").arg(QString::fromUtf8(SDL_GetError()));
            brokeOff_ = true;
            inputDone_ = true;
        }
        if (inputDone_) {
            // SDL's own flush loses up to several hundred frames at the end of a track
            // (SDL 2.26), so the converter is run on past the end with silence instead, far
            // enough for what it keeps back, and its output cut at the converted length of
            // what the file gave.
            outLimit_ = inputFrames_ * device_.rate / f.rate;
            // At low rates a frame becomes many: there a tenth of a second of input is far
            // enough.
            const qint64 tailInput = f.rate >= kMinOutputRate ? kMaxInputFrames : std::max<qint64>(f.rate / 10, 16);
            const qint64 tail = roundUp(tailInput + lead_, step_);
            input_.assign(size_t(tail * inFb), 0);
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
