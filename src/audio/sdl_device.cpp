#include "audio/sdl_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sdl_format.h"
#include "audio/sdl_library.h"
#include "audio/sound_fifo.h"

namespace audio {

struct SdlDevice::Slot {
    std::mutex mutex;  // held by SDL's thread while it takes from the FIFO
    SoundFifo* fifo = nullptr;
    quint8 silence = 0;
    bool called = false;  // SDL's thread has asked for its first period
    int leadBytes = 0;    // silence handed before the first frame of the FIFO (WASAPI, below)
    std::condition_variable firstCall;
};

namespace {

// SDL opens a device paused and starts its thread before it returns. When that thread comes
// round before the device is let run, it hands the server a whole period of silence first,
// and the sound is heard a period late (about one start in five). Unpaused in time, the
// first period is asked for within a fraction of a millisecond; a device that has not asked
// by this long after is taken for the late kind, and another is opened in its place.
constexpr auto kFirstCallWait = std::chrono::milliseconds(3);
// Tries before the device is kept however late its first period.
constexpr int kOpenTries = 4;

// The late start is seen on SDL 2.26 (Debian 12). On SDL 2.32 (Debian 13) replacing devices
// this way left a stream open behind a pause and sound heard twice around it, so there, and
// on versions not tried, the first device is kept.
bool startsLateAtTimes(const SdlLibrary& sdl) {
    SDL_version v;
    sdl.GetVersion(&v);
    return v.major == 2 && v.minor <= 26;
}

QString sdlError(const SdlLibrary& sdl) { return QString::fromUtf8(sdl.GetError()); }

#ifdef _WIN32
// SDL starts a WASAPI stream when it opens the device, before its thread has handed the stream
// anything, and keeps no more than two of WASAPI's 10-ms periods in it after that. Under Wine
// the stream then runs dry in its first quarter second and is padded with 15 to 20 ms of
// silence: heard inside the track's first notes in 6 of 6 starts without a lead, in none with
// this lead of silence ahead of the first period (unless the machine is busy beyond its
// processors, which Wine's own short buffer on the sound server does not bear). Longer leads
// only delay the sound.
constexpr int kWasapiLeadMs = 20;
// WASAPI's own period is 10 ms and SDL feeds it through a converter in those pieces whatever the
// program asks: asked for 512 frames, a start that meets the thread's first silent period (see
// kFirstCallWait) is late by 12 ms at most, not by a whole 186-ms period, so the device is kept
// rather than opened again (each opening under Wine takes tens of milliseconds).
constexpr int kWasapiPeriodFrames = 512;
#endif

bool onWasapi([[maybe_unused]] const SdlLibrary& sdl) {
#ifdef _WIN32
    const char* d = sdl.GetCurrentAudioDriver();
    return d && qstricmp(d, "wasapi") == 0;
#else
    return false;
#endif
}

}  // namespace

SdlDevice::SdlDevice(QString driver, QString libraryFile)
    : driver_(std::move(driver)), libraryFile_(libraryFile.isEmpty() ? SdlLibrary::defaultFile() : libraryFile) {
    reaper_ = std::thread([this] {
        const SdlLibrary* sdl = reaperLoop();
        if (sdl) sdl->TLSCleanup();  // SDL keeps per-thread state (its error text) for threads it did not start
    });
}

SdlDevice::~SdlDevice() {
    close();
    {
        std::lock_guard lock(reapMutex_);
        quit_ = true;
    }
    reapCv_.notify_all();
    reaper_.join();
    if (audioInit_) sdl_->QuitSubSystem(SDL_INIT_AUDIO);
}

int SdlDevice::periodFramesFor(int rate) {
    const double want = double(rate) * kPeriodMs / 1000.0;
    const int exponent = int(std::lround(std::log2(std::max(want, 1.0))));
    return 1 << std::clamp(exponent, 8, 14);
}

void SdlDevice::prepare() {
#ifdef _WIN32
    // WASAPI's start (the list of devices, and under Wine the sound server's first connection
    // and its format probe) takes 35 to 40 ms, which the first Play would wait for.
    initAudio();
#endif
}

bool SdlDevice::initAudio() {
    if (audioInit_) return true;
    if (!sdl_) {
        const SdlLibrary* sdl = SdlLibrary::load(libraryFile_, &error_);
        if (!sdl) return false;
        std::lock_guard lock(reapMutex_);  // the reaper reads it when it closes a device
        sdl_ = sdl;
    }
    const SdlLibrary& sdl = *sdl_;
    const QByteArray wanted = driver_.toUtf8();
    if (!wanted.isEmpty() && sdl.WasInit(SDL_INIT_AUDIO)) {
        // SDL has one audio driver per process; another player already chose it.
        const char* current = sdl.GetCurrentAudioDriver();
        if (!current || qstricmp(current, wanted.constData()) != 0) {
            error_ = QStringLiteral("オーディオドライバ %1 を使えません（%2 を使用中）")
                         .arg(driver_, QString::fromUtf8(current ? current : "?"));
            return false;
        }
    }
    sdl.SetMainReady();
    // Ctrl+C and SIGTERM belong to the program, not to SDL.
    sdl.SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Melova");
    sdl.SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "music");
    if (!wanted.isEmpty()) sdl.SetHintWithPriority(SDL_HINT_AUDIODRIVER, wanted.constData(), SDL_HINT_OVERRIDE);
    const int rc = sdl.InitSubSystem(SDL_INIT_AUDIO);
    if (!wanted.isEmpty()) sdl.ResetHint(SDL_HINT_AUDIODRIVER);
    if (rc != 0) {
        error_ = QStringLiteral("オーディオ装置を初期化できません（%1）").arg(sdlError(sdl));
        return false;
    }
    const char* current = sdl.GetCurrentAudioDriver();
    dummyLike_ = current && (qstricmp(current, "dummy") == 0 || qstricmp(current, "disk") == 0);
    audioInit_ = true;
    return true;
}

bool SdlDevice::open(const AudioFormat& format, const QString& streamName, SoundFifo* fifo) {
    error_.clear();
    close();
    noDevice_ = !initAudio();
    if (noDevice_) return false;

    for (int tries = 1;; ++tries) {
        if (!openOnce(format, streamName, fifo)) return false;
        if (dummyLike_ || onWasapi(*sdl_) || tries >= kOpenTries || !startsLateAtTimes(*sdl_) || firstCallCame()) break;
        close();
    }
    ++openCount_;
    return true;
}

bool SdlDevice::firstCallCame() {
    std::unique_lock lock(slot_->mutex);
    if (slot_->firstCall.wait_for(lock, kFirstCallWait, [this] { return slot_->called; })) return true;
    // Detached under the same lock as the wait: this device never takes anything from the
    // FIFO, so letting it go loses nothing.
    slot_->fifo = nullptr;
    return false;
}

bool SdlDevice::openOnce(const AudioFormat& format, const QString& streamName, SoundFifo* fifo) {
    auto slot = std::make_shared<Slot>();
    slot->fifo = fifo;
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = sdlFormat(format.kind);
    want.channels = Uint8(format.channels);
    want.samples = Uint16(periodFramesFor(format.rate));
#ifdef _WIN32
    if (onWasapi(*sdl_)) want.samples = kWasapiPeriodFrames;
#endif
    want.callback = &SdlDevice::callback;
    want.userdata = slot.get();
    SDL_AudioSpec have{};
    // The sound server lists the stream under this name; SDL reads it when the device opens.
    const QByteArray name = streamName.toUtf8();
    sdl_->SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, name.isEmpty() ? "Melova" : name.constData());
    // No changes allowed: the device takes exactly the FIFO's format (SDL converts if the
    // hardware wants another).
    SDL_AudioDeviceID dev = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // Drivers with a single device refuse a second one while the last is still closing, and
    // SDL takes 16 devices at most: each device let go makes room for another try.
    for (int pending = closingCount(); dev == 0 && pending > 0; pending = closingCount()) {
        waitClosing(pending - 1);
        dev = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (dev == 0) {
        error_ = QStringLiteral("オーディオ出力を開けません（%1）").arg(sdlError(*sdl_));
        return false;
    }
    slot->silence = have.silence;
#ifdef _WIN32
    if (onWasapi(*sdl_))
        slot->leadBytes = have.freq * kWasapiLeadMs / 1000 * (SDL_AUDIO_BITSIZE(have.format) / 8) * have.channels;
#endif
    slot_ = std::move(slot);
    device_ = dev;
    format_ = format;
    // When the server has asked for all of a period (the moment the device takes the next),
    // it holds that period and a buffer of its own: PulseAudio sizes it as half the latency
    // asked for (a period) and a 20-ms piece (113 ms of a 186 ms period, as heard). Where the
    // sink also runs at the latency asked for, its own comes on top, which SDL does not tell.
    // The dummy and disk drivers hold nothing.
    latencyFrames_ = dummyLike_ ? 0 : have.samples + have.samples / 2 + have.freq / 50;
    sdl_->PauseAudioDevice(dev, 0);
    return true;
}

void SdlDevice::close() {
    if (!slot_) return;
    {
        // From here on SDL's thread hands the device silence and leaves the FIFO alone.
        std::lock_guard lock(slot_->mutex);
        slot_->fifo = nullptr;
    }
    {
        std::lock_guard lock(reapMutex_);
        toClose_.emplace_back(device_, std::move(slot_));
        ++closing_;
    }
    reapCv_.notify_all();
    slot_.reset();
    device_ = 0;
    format_ = AudioFormat{};
}

void SdlDevice::waitClosed() { waitClosing(0); }

void SdlDevice::waitClosing(int atMost) {
    std::unique_lock lock(reapMutex_);
    reapCv_.wait(lock, [&] { return closing_ <= atMost; });
}

int SdlDevice::closingCount() {
    std::lock_guard lock(reapMutex_);
    return closing_;
}

const SdlLibrary* SdlDevice::reaperLoop() {
    std::unique_lock lock(reapMutex_);
    for (;;) {
        reapCv_.wait(lock, [this] { return quit_ || !toClose_.empty(); });
        if (toClose_.empty() && quit_) return sdl_;
        auto entry = std::move(toClose_.front());
        toClose_.erase(toClose_.begin());
        lock.unlock();
        sdl_->CloseAudioDevice(entry.first);  // joins SDL's thread of that device
        entry.second.reset();                 // its slot goes only after it
        lock.lock();
        --closing_;
        reapCv_.notify_all();
    }
}

void SdlDevice::callback(void* opaque, quint8* stream, int len) {
    auto* slot = static_cast<Slot*>(opaque);
    std::lock_guard lock(slot->mutex);
    if (!slot->called) {
        slot->called = true;
        slot->firstCall.notify_all();
    }
    if (slot->leadBytes > 0 && slot->fifo) {
        const int lead = std::min(len, slot->leadBytes);
        std::memset(stream, slot->silence, size_t(lead));
        slot->leadBytes -= lead;
        stream += lead;
        len -= lead;
        if (len == 0) return;
    }
    if (slot->fifo)
        slot->fifo->take(stream, len, slot->silence);
    else
        std::memset(stream, slot->silence, size_t(len));
}

}  // namespace audio
