#pragma once
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/wav_decoder.h"

namespace audio {

class SoundFifo;
struct SdlLibrary;

// The SDL audio device the engine plays through, fed from a SoundFifo by SDL's thread.
//
// Threads: open(), close() and the getters are the engine thread's. SDL's own thread calls
// into the FIFO through a small slot that close() detaches at once, so that nothing of the
// closed device reaches the FIFO afterwards; the device itself is then closed on a reaper
// thread, because SDL can take a period or more to let a device go and the engine must be
// free to open the next one meanwhile. SDL itself is loaded by the first open() (or prepare()).
class SdlDevice {
public:
    // driver names the SDL audio driver; empty lets SDL choose (or SDL_AUDIODRIVER).
    // libraryFile is SDL's library; empty means the system's own (SdlLibrary::defaultFile()).
    explicit SdlDevice(QString driver, QString libraryFile = {});
    ~SdlDevice();
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    // Frames per device period asked of SDL for a rate: about kPeriodMs.
    static int periodFramesFor(int rate);
#ifdef _WIN32
    // On WASAPI the device takes SDL's 10-ms pieces whatever is asked (sdl_device.cpp); this
    // sizes the FIFO's reserve and refill steps, which Wine's scheduling wants large.
    static constexpr int kPeriodMs = 186;
#else
    static constexpr int kPeriodMs = 23;
#endif

    // Opens the device in `format`, named `streamName` on the sound server, feeding from
    // fifo. The device runs at once. On failure errorText() says why, in Japanese, and
    // noDevice() tells whether SDL could not give any output at all (as against this format),
    // as where SDL itself cannot be loaded.
    bool open(const AudioFormat& format, const QString& streamName, SoundFifo* fifo);
    // Silences the device at once (as far as SDL lets) and lets it go in the background.
    void close();
    bool isOpen() const { return slot_ != nullptr; }
    AudioFormat format() const { return format_; }
    // Frames between handing a frame to SDL and its being heard, as far as can be told.
    qint64 latencyFrames() const { return latencyFrames_; }
    QString errorText() const { return error_; }
    // The last open() failed because SDL has no audio output at all.
    bool noDevice() const { return noDevice_; }
    // SDL, once an open() or prepare() has loaded it; else nullptr.
    const SdlLibrary* library() const { return sdl_; }
    // Starts the audio driver ahead of the first open() where that start is slow (Windows:
    // see sdl_device.cpp); elsewhere it waits for the first open(), so that a player that
    // never plays keeps no driver running.
    void prepare();
    int openCount() const { return openCount_; }

    // Waits until every device closed so far is gone.
    void waitClosed();
    // Devices let go and not yet gone.
    int closingCount();

private:
    struct Slot;
    static void callback(void* slot, quint8* stream, int len);
    bool initAudio();
    bool openOnce(const AudioFormat& format, const QString& streamName, SoundFifo* fifo);
    // Waits briefly for SDL's thread to ask for the open device's first period.
    bool firstCallCame();
    // Returns SDL, for the thread's own clean-up, where it was loaded.
    const SdlLibrary* reaperLoop();
    void waitClosing(int atMost);

    QString driver_;
    QString libraryFile_;
    const SdlLibrary* sdl_ = nullptr;  // set once by the engine thread, under reapMutex_
    bool audioInit_ = false;
    bool dummyLike_ = false;  // a driver with no output latency of its own
    bool noDevice_ = false;   // the last open() found no audio output at all
    std::shared_ptr<Slot> slot_;
    quint32 device_ = 0;
    AudioFormat format_;
    qint64 latencyFrames_ = 0;
    QString error_;
    int openCount_ = 0;

    // Devices waiting to be closed by the reaper thread.
    std::mutex reapMutex_;
    std::condition_variable reapCv_;
    std::vector<std::pair<quint32, std::shared_ptr<Slot>>> toClose_;
    int closing_ = 0;
    bool quit_ = false;
    std::thread reaper_;
};

}  // namespace audio
