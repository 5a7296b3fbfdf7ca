#include "audio/sdl_output.h"

#include <chrono>

// The program has its own main(); SDL must not replace it.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace audio {

namespace {

SDL_AudioFormat sdlFormat(SampleKind kind) {
    switch (kind) {
    case SampleKind::Int16:
        return AUDIO_S16SYS;
    case SampleKind::Int32:
        return AUDIO_S32SYS;
    case SampleKind::Float32:
        return AUDIO_F32SYS;
    }
    return AUDIO_S16SYS;
}

QString sdlError() { return QString::fromUtf8(SDL_GetError()); }

}  // namespace

SdlOutput::SdlOutput(QString driver) : driver_(std::move(driver)) {}

SdlOutput::~SdlOutput() {
    close();
    if (audioInit_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlOutput::canPlay(const AudioFormat& format) {
    return format.rate > 0 && format.channels >= 1 && format.channels <= 8;
}

bool SdlOutput::initAudio() {
    if (audioInit_) return true;
    const QByteArray wanted = driver_.toUtf8();
    if (!wanted.isEmpty() && SDL_WasInit(SDL_INIT_AUDIO)) {
        // SDL has one audio driver per process; another output already chose it.
        const char* current = SDL_GetCurrentAudioDriver();
        if (!current || qstricmp(current, wanted.constData()) != 0) {
            error_ = QStringLiteral("オーディオドライバ %1 を使えません（%2 を使用中）")
                         .arg(driver_, QString::fromUtf8(current ? current : "?"));
            return false;
        }
    }
    SDL_SetMainReady();
    if (!wanted.isEmpty()) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, wanted.constData(), SDL_HINT_OVERRIDE);
    const int rc = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!wanted.isEmpty()) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (rc != 0) {
        error_ = QStringLiteral("オーディオ装置を初期化できません（%1）").arg(sdlError());
        return false;
    }
    audioInit_ = true;
    return true;
}

bool SdlOutput::open(const AudioFormat& format) {
    error_.clear();
    if (device_ && format == format_) return true;
    if (device_) {
        // Keep the old device until the new one plays: closing it waits for SDL's thread,
        // which would lengthen the silence between two formats. Paused, it no longer calls
        // back into the FIFO that the new device is about to use.
        SDL_PauseAudioDevice(device_, 1);
        closeRetired();
        retired_ = device_;
        device_ = 0;
        format_ = AudioFormat{};
    }
    if (!canPlay(format)) {
        error_ = QStringLiteral("%1 チャンネルの音声は出力できません（8 チャンネルまで）").arg(format.channels);
        return false;
    }
    if (!initAudio()) return false;

    const qint64 bufferFrames =
        std::max<qint64>(qint64(format.rate) * kBufferMs / 1000, 4 * kPeriodFrames);
    {
        std::lock_guard lock(fifoMutex_);
        fifo_.assign(size_t(bufferFrames * format.frameBytes()), 0);
        head_ = size_ = 0;
        written_ = played_ = 0;
        lastPeriodSilent_ = true;
    }

    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = sdlFormat(format.kind);
    want.channels = Uint8(format.channels);
    want.samples = kPeriodFrames;
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: the device runs at the file's own rate, channels and sample type.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0 && retired_) {
        // Drivers with a single device refuse a second one: let the old one go first.
        closeRetired();
        dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (dev == 0) {
        error_ = QStringLiteral("オーディオ出力を開けません（%1）").arg(sdlError());
        std::lock_guard lock(fifoMutex_);
        fifo_.clear();
        fifo_.shrink_to_fit();
        return false;
    }
    device_ = dev;
    format_ = format;
    silence_ = have.silence;
    ++openCount_;
    return true;
}

void SdlOutput::closeRetired() {
    if (retired_) SDL_CloseAudioDevice(retired_);
    retired_ = 0;
}

void SdlOutput::close() {
    closeRetired();
    if (device_) SDL_CloseAudioDevice(device_);  // joins SDL's thread: no callback after this
    device_ = 0;
    format_ = AudioFormat{};
    std::lock_guard lock(fifoMutex_);
    head_ = size_ = 0;
    written_ = played_ = 0;
}

void SdlOutput::setPaused(bool paused) {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    if (!paused) closeRetired();
}

qint64 SdlOutput::write(const void* data, qint64 bytes) {
    std::lock_guard lock(fifoMutex_);
    if (!device_ || bytes <= 0) return 0;
    const size_t cap = fifo_.size();
    size_t n = std::min(size_t(bytes), cap - size_);
    n -= n % size_t(format_.frameBytes());
    const auto* src = static_cast<const quint8*>(data);
    const size_t tail = (head_ + size_) % cap;
    const size_t first = std::min(n, cap - tail);
    std::memcpy(fifo_.data() + tail, src, first);
    std::memcpy(fifo_.data(), src + first, n - first);
    size_ += n;
    written_ += n;
    return qint64(n);
}

qint64 SdlOutput::capacityBytes() const {
    std::lock_guard lock(fifoMutex_);
    return qint64(fifo_.size());
}

qint64 SdlOutput::freeBytes() const {
    std::lock_guard lock(fifoMutex_);
    return device_ ? qint64(fifo_.size() - size_) : 0;
}

void SdlOutput::flush() {
    std::lock_guard lock(fifoMutex_);
    written_ -= size_;
    size_ = 0;
}

bool SdlOutput::drained() const {
    std::lock_guard lock(fifoMutex_);
    return size_ == 0;
}

quint64 SdlOutput::written() const {
    std::lock_guard lock(fifoMutex_);
    return written_;
}

qint64 SdlOutput::soundStartedNs() const {
    std::lock_guard lock(fifoMutex_);
    return soundStartedNs_;
}

qint64 SdlOutput::soundEndedNs() const {
    std::lock_guard lock(fifoMutex_);
    return soundEndedNs_;
}

quint64 SdlOutput::played() const {
    std::lock_guard lock(fifoMutex_);
    return played_;
}

void SdlOutput::callback(void* self, quint8* stream, int len) { static_cast<SdlOutput*>(self)->fill(stream, len); }

void SdlOutput::fill(quint8* stream, int len) {
    size_t n = 0;
    {
        std::lock_guard lock(fifoMutex_);
        const size_t cap = fifo_.size();
        n = std::min(size_t(len), size_);
        const size_t first = std::min(n, cap - head_);
        std::memcpy(stream, fifo_.data() + head_, first);
        std::memcpy(stream + first, fifo_.data(), n - first);
        if (cap) head_ = (head_ + n) % cap;
        size_ -= n;
        played_ += n;
        // Where sound stops and starts on the device's own clock, for measuring gaps.
        const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count();
        if (n > 0 && lastPeriodSilent_) soundStartedNs_ = now;
        lastPeriodSilent_ = n == 0;
        if (n > 0 && n < size_t(len) && format_.frameBytes() > 0)
            soundEndedNs_ = now + qint64(n / size_t(format_.frameBytes())) * 1000000000 / format_.rate;
    }
    // Underrun: the rest of the period is silence.
    std::memset(stream + n, silence_, size_t(len) - n);
    if (onPeriod_) onPeriod_();
}

}  // namespace audio
