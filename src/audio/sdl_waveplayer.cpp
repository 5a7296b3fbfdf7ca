#include "audio/sdl_waveplayer.h"

#include <SDL.h>

#include <QDebug>
#include <algorithm>

namespace audio {

namespace {
// Frames decoded per step; the feeder lets go of the lock between steps.
constexpr qint64 kChunkFrames = 4096;
}  // namespace

SdlWavePlayer::SdlWavePlayer(QObject* parent, const QString& audioDriver)
    : WavePlayer(parent), output_(audioDriver) {
    output_.setOnPeriod([this] {
        // Wake the feeder only when a whole chunk fits: a few times a second, not every period.
        if (hungry_.load() && output_.freeBytes() >= wakeBytes_.load() && hungry_.exchange(false)) wake();
    });
    feeder_ = std::thread([this] {
        feederLoop();
        SDL_TLSCleanup();  // SDL keeps per-thread state (its error text) for threads it did not start
    });
}

SdlWavePlayer::~SdlWavePlayer() {
    {
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
    }
    wakeCv_.notify_one();
    feeder_.join();
    std::lock_guard lock(mutex_);
    output_.close();  // SDL's thread is gone before the members it calls into
    decoder_.close();
}

qint64 SdlWavePlayer::length() const {
    std::lock_guard lock(mutex_);
    return fileOpen_ ? lengthMs_ : 0;
}

qint64 SdlWavePlayer::position() const {
    std::lock_guard lock(mutex_);
    if (!fileOpen_) return 0;
    if (!started_) return fromMs_;
    const AudioFormat f = decoder_.format();
    const quint64 played = output_.played();
    // Until the previous track's tail is out, this playback has not begun.
    const quint64 bytes = played > startMark_ ? played - startMark_ : 0;
    const qint64 frames = qint64(bytes / quint64(f.frameBytes()));
    return std::min(lengthMs_, fromMs_ + frames * 1000 / f.rate);
}

int SdlWavePlayer::deviceOpenCount() const {
    std::lock_guard lock(mutex_);
    return output_.openCount();
}

qint64 SdlWavePlayer::soundStartedNs() const {
    std::lock_guard lock(mutex_);
    return output_.soundStartedNs();
}

qint64 SdlWavePlayer::soundEndedNs() const {
    std::lock_guard lock(mutex_);
    return output_.soundEndedNs();
}

bool SdlWavePlayer::doOpen(const QString& path) {
    std::lock_guard lock(mutex_);
    // Opening over a playback cuts it off; it still gets its done.
    if (closeLocked()) reportEnd();
    if (!decoder_.open(path)) return fail(PlayerError::File, decoder_.errorText());
    const AudioFormat f = decoder_.format();
    fileOpen_ = true;
    lengthMs_ = decoder_.frames() * 1000 / f.rate;
    return true;
}

bool SdlWavePlayer::doPlay(qint64 fromMs) {
    std::lock_guard lock(mutex_);
    if (!fileOpen_) return fail(PlayerError::File, QStringLiteral("再生するファイルが開かれていません。"));
    // A Play over a playback starts over; the playback it replaces still gets its done.
    if (claimEnd()) {
        output_.flush();
        reportEnd();
    }
    feeding_ = false;
    paused_ = false;

    const AudioFormat f = decoder_.format();
    if (!SdlOutput::canPlay(f))
        return fail(PlayerError::Device,
                    QStringLiteral("%1 チャンネルの音声は出力できません（8 チャンネルまで）").arg(f.channels));
    const qint64 from = fromMs < 0 ? 0 : std::min(fromMs, lengthMs_);
    if (!decoder_.seek(from * f.rate / 1000))
        return fail(PlayerError::File, QStringLiteral("再生位置に移動できません: %1").arg(fileName()));
    fromMs_ = from;

    if (!output_.isOpen() || output_.format() == f || output_.drained()) {
        if (!output_.open(f)) {
            started_ = false;
            return fail(PlayerError::Device, output_.errorText());
        }
        output_.setPaused(false);
        startMark_ = output_.written();  // behind any tail of the previous track
        started_ = true;
        awaitReopen_ = false;
    } else {
        // The previous track's tail is another format: the feeder reopens once it is out.
        started_ = false;
        awaitReopen_ = true;
    }
    ended_ = false;
    feeding_ = true;
    wake();
    return true;
}

void SdlWavePlayer::doPause() {
    std::lock_guard lock(mutex_);
    if (!fileOpen_ || ended_) return;
    paused_ = !paused_;
    output_.setPaused(paused_);
    if (!paused_) wake();
}

bool SdlWavePlayer::doClose() {
    std::lock_guard lock(mutex_);
    return closeLocked();
}

bool SdlWavePlayer::closeLocked() {
    // A playback whose end was reported keeps its queued tail; one cut off goes silent.
    const bool cut = claimEnd();
    if (cut) output_.flush();
    if (paused_) output_.setPaused(false);
    feeding_ = false;
    paused_ = false;
    awaitReopen_ = false;
    started_ = false;
    fromMs_ = 0;
    decoder_.close();
    fileOpen_ = false;
    lengthMs_ = 0;
    return cut;
}

bool SdlWavePlayer::claimEnd() { return !ended_.exchange(true); }

void SdlWavePlayer::wake() {
    {
        std::lock_guard lock(wakeMutex_);
        wakeUp_ = true;
    }
    wakeCv_.notify_one();
}

void SdlWavePlayer::feederLoop() {
    for (;;) {
        {
            std::unique_lock lock(wakeMutex_);
            wakeCv_.wait(lock, [this] { return wakeUp_ || quit_; });
            if (quit_) return;
            wakeUp_ = false;
        }
        for (;;) {
            std::lock_guard lock(mutex_);
            if (!feedStep()) break;
        }
    }
}

bool SdlWavePlayer::feedStep() {
    if (!feeding_ || paused_) return false;
    // Set before looking for room: the next period that frees some wakes us.
    hungry_ = true;
    if (awaitReopen_) {
        if (!output_.drained()) return false;
        awaitReopen_ = false;
        if (!output_.open(decoder_.format())) {
            // The device went away between tracks: this playback ends unheard.
            qWarning().noquote() << output_.errorText();
            feeding_ = false;
            if (claimEnd()) reportEnd();
            return false;
        }
        startMark_ = output_.written();
        started_ = true;
        output_.setPaused(false);
    }
    const int frameBytes = decoder_.format().frameBytes();
    // Top up in whole chunks (at most half the FIFO) once the device has started; the
    // first fill takes what fits.
    const qint64 chunk = std::min(kChunkFrames, output_.capacityBytes() / frameBytes / 2);
    wakeBytes_ = chunk * frameBytes;
    const qint64 room = output_.freeBytes() / frameBytes;
    if (room <= 0 || (room < chunk && output_.played() > startMark_)) return false;
    const qint64 want = std::min(room, chunk);
    chunk_.resize(size_t(want * frameBytes));
    const qint64 got = decoder_.read(chunk_.data(), want);
    output_.write(chunk_.data(), got * frameBytes);
    if (got < want || decoder_.tell() >= decoder_.frames()) {
        // The last sample is queued (or the file gave out here): report the end now and
        // let the tail play, so the next track can follow without a gap.
        feeding_ = false;
        hungry_ = false;
        if (claimEnd()) reportEnd();
        return false;
    }
    return true;
}

}  // namespace audio
