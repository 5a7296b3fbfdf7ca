#include "audio/track_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>
#include <utility>

#include "audio/output_format.h"

namespace audio {

namespace {

// Input frames decoded and put into the converter at a time: little memory at the usual rates.
constexpr qint64 kMaxInputFrames = 4096;

// A file below this rate reaches the converter with each frame held for as many frames as
// bring it up to this rate: each of its frames is heard as a step of its own length, where a
// filter at a rate of a few hertz would smooth the steps into one slow wave.
constexpr int kMinConverterRate = 1000;

int holdFor(int rate) { return rate >= kMinConverterRate ? 1 : (kMinConverterRate + rate - 1) / rate; }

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

TrackSource::~TrackSource() = default;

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
    converting_ = !(f == device);
    if (converting_) {
        hold_ = holdFor(f.rate);
        in_ = AudioFormat{f.rate * hold_, f.channels, f.kind};
        converter_.reset(in_, device);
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
    const qint64 got = converting_ ? produceConverted(out, maxFrames) : produceDirect(out, maxFrames);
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
    const int outFb = device_.frameBytes();
    const int inFb = in_.frameBytes();
    while (!inputDone_ && converter_.available() < maxFrames) {
        // Input for what is missing, by the ratio of the rates, in a bounded step (the filter's
        // reach ahead is made up by the next rounds).
        const qint64 missing = maxFrames - converter_.available();
        const qint64 inFrames = std::clamp<qint64>(missing * in_.rate / device_.rate + 1, 1, kMaxInputFrames);
        input_.resize(size_t(inFrames * inFb));
        const qint64 got = std::max<qint64>(readInput(input_.data(), inFrames), 0);
        converter_.put(input_.data(), got);
        if (got < inFrames || (decoder_.tell() >= decoder_.frames() && heldLeft_ == 0)) {
            noteInputEnd();
            converter_.finish();
        }
    }
    out.resize(size_t(maxFrames * outFb));
    const qint64 frames = converter_.get(out.data(), maxFrames);
    out.resize(size_t(frames * outFb));
    if (converter_.done()) done_ = true;
    return frames;
}

}  // namespace audio
