#include "audio/wasapi_engine.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <avrt.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <windows.h>

#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audio/output_format.h"
#include "audio/steady_now.h"
#include "audio/track_source.h"
#include "audio/wasapi_player.h"

namespace audio {

namespace {

// The stream's buffer: the window has about this long after aboutToEnd() to queue the next
// track. Presses do not wait for it: pause stops the stream and a cut resets it, which drops
// what it holds at once.
constexpr REFERENCE_TIME kBufferHns = 3'000'000;  // 300 ms
// After the last frame of a list is written, the window has this long to queue the next one
// before silence goes behind it (the stream's clock then runs on through the end).
constexpr qint64 kAnswerWaitNs = 50'000'000;
constexpr qint64 kTailLeadMs = 60;
// How long after its end is heard a stream that ran out is let go.
constexpr qint64 kReleaseAfterNs = 50'000'000;
// How long before its frame is heard a report goes out (the window's repaint makes it seen).
constexpr qint64 kReportLeadMs = 2;
// An endpoint gone is looked for again this often; after kGiveUpAfterNs the playback fails.
constexpr qint64 kRetryEveryNs = 200'000'000;
constexpr qint64 kGiveUpAfterNs = 10'000'000'000;
// While no endpoint is there at all, it is looked for this often.
constexpr qint64 kProbeEveryNs = 1'000'000'000;
// How often the clock is read while playing (what position() shows is that fresh).
constexpr qint64 kLookEveryMs = 20;
// The icon resource of melova.exe (its .rc file).
constexpr int kIconResource = 1;

const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

const QString kNoEndpoint = QStringLiteral("音声の出力先（WASAPI）を開けません");

qint64 framesFor(qint64 ms, int rate) { return ms * rate / 1000; }

template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

WAVEFORMATEXTENSIBLE waveFormat(const AudioFormat& f) {
    WAVEFORMATEXTENSIBLE w{};
    const int bits = bytesPerSample(f.kind) * 8;
    w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    w.Format.nChannels = WORD(f.channels);
    w.Format.nSamplesPerSec = DWORD(f.rate);
    w.Format.wBitsPerSample = WORD(bits);
    w.Format.nBlockAlign = WORD(f.frameBytes());
    w.Format.nAvgBytesPerSec = DWORD(f.rate) * DWORD(f.frameBytes());
    w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    w.Samples.wValidBitsPerSample = WORD(bits);
    // A file's channels in the order WAVE files without a mask take them; mono is centred.
    w.dwChannelMask = f.channels == 1 ? SPEAKER_FRONT_CENTER : DWORD((1u << f.channels) - 1);
    w.SubFormat = f.kind == SampleKind::Float32 ? kSubtypeFloat : kSubtypePcm;
    return w;
}

// The endpoint's own mix format as one the core converts into, where it is one.
std::optional<AudioFormat> fromWaveFormat(const WAVEFORMATEX* w) {
    if (!w || w->nChannels < 1 || w->nChannels > kMaxOutputChannels) return std::nullopt;
    bool isFloat = w->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE && w->cbSize >= 22)
        isFloat = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w)->SubFormat == kSubtypeFloat;
    AudioFormat f{int(w->nSamplesPerSec), int(w->nChannels), SampleKind::Int16};
    if (isFloat && w->wBitsPerSample == 32)
        f.kind = SampleKind::Float32;
    else if (w->wBitsPerSample == 32)
        f.kind = SampleKind::Int32;
    else if (w->wBitsPerSample != 16)
        f.kind = SampleKind::Float32;  // 24 bits and the like: floats, which every endpoint takes
    return f;
}

}  // namespace

// Called on Windows' own threads: it only raises the engine's flag and wakes it.
class WasapiEndpointWatch final : public IMMNotificationClient {
public:
    WasapiEndpointWatch(std::atomic<bool>& changed, HANDLE wake) : changed_(changed), wake_(wake) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            *out = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        if (flow == eRender && role == eMultimedia) {
            changed_ = true;
            SetEvent(wake_);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    std::atomic<ULONG> refs_{1};
    std::atomic<bool>& changed_;
    HANDLE wake_;
};

WasapiEngine::WasapiEngine(Player* owner, QString endpoint)
    : EngineCore(owner), endpoint_(std::move(endpoint)), wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    thread_ = std::thread([this] { run(); });
}

WasapiEngine::~WasapiEngine() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        wakeLocked();
    }
    thread_.join();
    CloseHandle(wake_);
}

// Window thread --------------------------------------------------------------------------

void WasapiEngine::wakeLocked() { SetEvent(wake_); }

void WasapiEngine::simulateEndpointChange() {
    defaultChanged_ = true;
    SetEvent(wake_);
}

qint64 WasapiEngine::frameNow(const Shown& s, qint64 now) const {
    if (!s.running || s.rate <= 0) return s.frame;
    const qint64 ns = std::max<qint64>(now - s.atNs, 0);
    return s.frame + ns / 1000000 * s.rate / 1000 + ns % 1000000 * s.rate / 1000000000;
}

qint64 WasapiEngine::position() const {
    std::lock_guard lock(mutex_);
    if (stopped_) return 0;
    if (shown_.frozen) return shown_.frozenMs;
    return StreamTimeline::positionMs(shown_.heard, frameNow(shown_, nowNs()), shown_.rate);
}

qint64 WasapiEngine::lengthMs() const {
    std::lock_guard lock(mutex_);
    return stopped_ ? 0 : shown_.heard.lengthMs;
}

QString WasapiEngine::sessionName() const {
    std::lock_guard lock(mutex_);
    return sessionName_;
}

QString WasapiEngine::sessionIcon() const {
    std::lock_guard lock(mutex_);
    return sessionIcon_;
}

// Engine thread --------------------------------------------------------------------------

void WasapiEngine::run() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The system's audio scheduling class: decoding ahead of the device is never starved by
    // the window's own work.
    DWORD task = 0;
    HANDLE mmcss = AvSetMmThreadCharacteristicsW(L"Audio", &task);
    bufferEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&enumerator_)))) {
        watch_ = new WasapiEndpointWatch(defaultChanged_, wake_);
        if (FAILED(enumerator_->RegisterEndpointNotificationCallback(watch_))) release(watch_);
    }
    noteAnswers(findEndpoint());
    probeAtNs_ = nowNs() + kProbeEveryNs;
    for (;;) {
        Wanted w;
        {
            std::lock_guard lock(mutex_);
            if (quit_) break;
            w = takeWantedLocked();
        }
        step(w);
        // The stream's event, set at every device period, is waited for only once the buffer
        // is down to its refill mark: above it nothing is due that a period would change.
        const HANDLE handles[2] = {wake_, bufferEvent_};
        WaitForMultipleObjects(client_ && running_ && lastFree_ >= bufferFrames_ / 4 ? 2 : 1, handles, FALSE, waitMs());
    }
    closeStream();
    release(device_);
    if (watch_) {
        enumerator_->UnregisterEndpointNotificationCallback(watch_);
        release(watch_);
    }
    release(enumerator_);
    CloseHandle(bufferEvent_);
    if (mmcss) AvRevertMmThreadCharacteristics(mmcss);
    if (SUCCEEDED(com)) CoUninitialize();
}

bool WasapiEngine::findEndpoint() {
    if (device_) return true;
    if (!enumerator_) return false;
    const HRESULT hr = endpoint_.isEmpty()
                           ? enumerator_->GetDefaultAudioEndpoint(eRender, eMultimedia, &device_)
                           : enumerator_->GetDevice(reinterpret_cast<const wchar_t*>(endpoint_.utf16()), &device_);
    if (FAILED(hr)) device_ = nullptr;
    return device_ != nullptr;
}

bool WasapiEngine::openStream(const AudioFormat& format) {
    closeStream();
    if (!findEndpoint()) return false;
    if (FAILED(device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client_)))) {
        release(device_);  // gone since it was found: the next try looks for the default again
        client_ = nullptr;
        return false;
    }
    // A music stream, where the system tells streams apart (Windows 8 and later).
    IAudioClient2* client2 = nullptr;
    bool media = false;
    if (SUCCEEDED(client_->QueryInterface(__uuidof(IAudioClient2), reinterpret_cast<void**>(&client2)))) {
        AudioClientProperties props{};
        props.cbSize = sizeof props;
        props.bIsOffload = FALSE;
        props.eCategory = AudioCategory_Media;
        media = SUCCEEDED(client2->SetClientProperties(&props));
        client2->Release();
    }
    media_ = media;
    const WAVEFORMATEXTENSIBLE wf = waveFormat(format);
    HRESULT hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferHns, 0,
                                     &wf.Format, nullptr);
    UINT32 frames = 0;
    if (SUCCEEDED(hr)) hr = client_->SetEventHandle(bufferEvent_);
    if (SUCCEEDED(hr)) hr = client_->GetBufferSize(&frames);
    if (SUCCEEDED(hr)) hr = client_->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render_));
    if (SUCCEEDED(hr)) hr = client_->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&clock_));
    UINT64 frequency = 0;
    if (SUCCEEDED(hr)) hr = clock_->GetFrequency(&frequency);
    if (FAILED(hr) || frames == 0 || frequency == 0) {
        if (hr == AUDCLNT_E_DEVICE_INVALIDATED) release(device_);
        closeStream();
        return false;
    }
    format_ = format;
    bufferFrames_ = frames;
    clockFrequency_ = frequency;
    timeline_ = StreamTimeline(format.rate);
    writtenFrames_ = 0;
    resetAt_ = 0;
    heardFrame_ = 0;
    running_ = false;
    tailPadded_ = false;
    streamOpen_ = true;
    ++openCount_;
    nameSession();
    return true;
}

void WasapiEngine::nameSession() {
    if (FAILED(client_->GetService(__uuidof(IAudioSessionControl), reinterpret_cast<void**>(&session_)))) {
        session_ = nullptr;
        return;
    }
    wchar_t exe[MAX_PATH + 8] = {};
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const QString icon = n > 0 && n < MAX_PATH
                             ? QString::fromWCharArray(exe, int(n)) + QStringLiteral(",-%1").arg(kIconResource)
                             : QString();
    const HRESULT named = session_->SetDisplayName(L"Melova", nullptr);
    if (!icon.isEmpty()) session_->SetIconPath(reinterpret_cast<const wchar_t*>(icon.utf16()), nullptr);
    sessionNamed_ = named == E_NOTIMPL ? 0 : 1;
    // What the mixer will show: read back from the session.
    QString name, path;
    LPWSTR got = nullptr;
    if (SUCCEEDED(session_->GetDisplayName(&got)) && got) name = QString::fromWCharArray(got);
    CoTaskMemFree(got);
    got = nullptr;
    if (SUCCEEDED(session_->GetIconPath(&got)) && got) path = QString::fromWCharArray(got);
    CoTaskMemFree(got);
    std::lock_guard lock(mutex_);
    sessionName_ = name;
    sessionIcon_ = path;
}

bool WasapiEngine::openFor(const AudioFormat& own) {
    for (const AudioFormat& format : formatsToTry(own)) {
        if (openStream(format)) return true;
        if (!device_) return false;
    }
    // Refused both: the endpoint's own mix format, into which the core converts.
    WAVEFORMATEX* mix = nullptr;
    IAudioClient* probe = nullptr;
    std::optional<AudioFormat> mixFormat;
    if (SUCCEEDED(device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&probe))) &&
        SUCCEEDED(probe->GetMixFormat(&mix)))
        mixFormat = fromWaveFormat(mix);
    CoTaskMemFree(mix);
    release(probe);
    return mixFormat && openStream(*mixFormat);
}

void WasapiEngine::closeStream() {
    releaseAtNs_ = -1;
    if (client_ && running_) client_->Stop();
    running_ = false;
    release(session_);
    release(clock_);
    release(render_);
    release(client_);
    streamOpen_ = false;
}

void WasapiEngine::resetStream() {
    if (!client_) return;
    if (running_) client_->Stop();
    running_ = false;
    client_->Reset();  // what it held goes at once; its clock starts again at 0
    resetAt_ = writtenFrames_;
    heardFrame_ = writtenFrames_;
    tailPadded_ = false;
}

void WasapiEngine::startIfDue() {
    if (!client_ || running_ || pausedApplied_ || writtenFrames_ == resetAt_) return;
    const HRESULT hr = client_->Start();
    if (SUCCEEDED(hr))
        running_ = true;
    else
        failedCall(hr);
}

bool WasapiEngine::failedCall(long hr) {
    if (SUCCEEDED(hr)) return false;
    if (hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == AUDCLNT_E_SERVICE_NOT_RUNNING) endpointLost(true);
    return true;
}

void WasapiEngine::checkOutput() {
    if (defaultChanged_.exchange(false) && endpoint_.isEmpty()) {
        // The stream moves to the new default, from where it is heard.
        if (client_ && !lost_)
            endpointLost(false);
        else
            release(device_);
    }
    if (lost_ && nowNs() >= retryAtNs_) retryEndpoint();
    if (!lost_ && !device_ && nowNs() >= probeAtNs_) {
        probeAtNs_ = nowNs() + kProbeEveryNs;
        noteAnswers(findEndpoint());
    }
}

void WasapiEngine::cutOff(bool restart) {
    {
        std::lock_guard lock(mutex_);
        // What position() shows holds where the sound was cut until the next start is heard;
        // after a stop it is 0.
        if (!restart)
            shown_.frozenMs = 0;
        else if (!shown_.frozen)
            shown_.frozenMs = StreamTimeline::positionMs(shown_.heard, frameNow(shown_, nowNs()), shown_.rate);
        shown_.frozen = true;
    }
    timeline_.clear();
    written_.clear();
    releaseAtNs_ = -1;
    if (lost_) lost_->resume.reset();
    heldForResume_.reset();
    if (restart)
        resetStream();  // the old sound goes at once; the stream stays for the new one
    else
        closeStream();
}

void WasapiEngine::applyPause(bool paused) {
    pausedApplied_ = paused;
    if (paused && running_) {
        // Stopped, it keeps what it holds and its clock: resume() goes on with the next frame.
        client_->Stop();
        running_ = false;
    }
    if (!paused && heldForResume_) {
        const Resume r = *std::exchange(heldForResume_, std::nullopt);
        if (!resumeOn(r)) postFailed(r.playback.id, false, PlayerError::Device, kNoEndpoint);
    }
}

void WasapiEngine::begin(const Job& job, bool fromQueue) {
    if ((lost_ || heldForResume_) && fromQueue) {
        // Taken up again once the stream is back, behind the playback it resumes.
        lastTaken_ = std::min(lastTaken_, job.id - 1);
        takenQueued_ = 0;
        return;
    }
    if (lost_) {
        // Pressed while no endpoint is there: played once one is.
        lost_->resume = Resume{Written{job.id, job.path, job.fromMs}, false, false};
        std::lock_guard lock(mutex_);
        shown_.frozenMs = job.fromMs;
        return;
    }
    auto source = openSource(job, fromQueue);
    if (!source) return;
    // Behind a playback still in the stream, the new one comes in the stream's format: no gap.
    // Otherwise the stream is in the file's own format where the endpoint takes it.
    if (!(client_ && timeline_.busy())) {
        const AudioFormat own = outputFormatFor(source->fileFormat());
        if (client_ && format_ == own) {
            resetStream();  // only the silence behind a list that ran out is in it
        } else {
            bool opened = openFor(own);
            // The endpoint last found went meanwhile (unplugged while nothing played): the
            // default one now.
            if (!opened && !device_) opened = openFor(own);
            noteAnswers(device_ != nullptr);
            if (!opened) {
                postFailed(job.id, fromQueue, PlayerError::Device, kNoEndpoint);
                return;
            }
        }
    }
    releaseAtNs_ = -1;
    written_.push_back(Written{job.id, job.path, job.fromMs});
    while (written_.size() > 32) written_.pop_front();
    startFeeding(std::move(source), job, fromQueue, format_);
}

void WasapiEngine::dropQueued(PlaybackId id) {
    const bool writing = feeding_ && feeding_->id == id;
    if (writing && feeding_->source->produced() == 0) {
        feeding_.reset();
        timeline_.drop(id);
        return;
    }
    // Some of it is in the stream behind the heard playback: the stream is reset, and the heard
    // one is written again from where it is heard.
    const StreamTimeline::Heard heard = timeline_.heard();
    const auto it = std::find_if(written_.begin(), written_.end(), [&](const Written& w) { return w.id == heard.id; });
    if (it == written_.end() || heard.ended || !client_) {
        feeding_.reset();
        timeline_.drop(id);
        return;
    }
    const Written current = *it;
    const qint64 atMs = StreamTimeline::positionMs(heard, heardFrame_, format_.rate);
    feeding_.reset();
    timeline_.clear();
    resetStream();
    auto source = std::make_unique<TrackSource>();
    if (!source->open(current.path) || !source->start(atMs, format_)) return;  // it ends here
    timeline_.begin(current.id, source->fromMs(), source->lengthMs(), writtenFrames_);
    timeline_.advance(writtenFrames_);  // already heard starting: not told again
    feeding_ = Feeding{current.id, false, std::move(source), true};
}

qint64 WasapiEngine::freeFrames() {
    if (!client_ || lost_) return 0;
    UINT32 padding = 0;
    if (failedCall(client_->GetCurrentPadding(&padding))) return 0;
    lastFree_ = std::max<qint64>(bufferFrames_ - qint64(padding), 0);
    return lastFree_;
}

qint64 WasapiEngine::roomFrames() {
    const qint64 room = freeFrames();
    // Topped up a quarter of the buffer at a time once it holds sound: the device's period
    // events then cost a look each, and decoding goes in pieces worth the wake-up.
    return room >= bufferFrames_ / 4 || room == bufferFrames_ ? room : 0;
}

void WasapiEngine::writeFrames(const quint8* data, qint64 frames) {
    BYTE* into = nullptr;
    if (failedCall(render_->GetBuffer(UINT32(frames), &into))) return;
    std::memcpy(into, data, size_t(frames * format_.frameBytes()));
    render_->ReleaseBuffer(UINT32(frames), 0);
    writtenFrames_ += frames;
}

void WasapiEngine::markBegin(PlaybackId id, qint64 fromMs, qint64 lengthMs) {
    timeline_.begin(id, fromMs, lengthMs, writtenFrames_);
}

void WasapiEngine::markEnd(PlaybackId id) {
    timeline_.end(id, writtenFrames_);
    endWrittenNs_ = nowNs();
    tailPadded_ = false;
}

void WasapiEngine::forget(PlaybackId id) { timeline_.drop(id); }

void WasapiEngine::startedHeard(PlaybackId) { startedNow_ = true; }

void WasapiEngine::ranOut() { releaseAtNs_ = nowNs() + kReleaseAfterNs; }

void WasapiEngine::report() {
    if (!client_ || lost_) return;
    startIfDue();
    if (!client_ || lost_) return;
    UINT64 position = 0, counter = 0;
    if (failedCall(clock_->GetPosition(&position, &counter))) return;
    const int rate = format_.rate;
    const qint64 clockFrames =
        qint64(position / clockFrequency_) * rate + qint64(position % clockFrequency_) * rate / qint64(clockFrequency_);
    // Never back: Wine's clock, for one, steps by its own periods.
    heardFrame_ = std::max(heardFrame_, std::min(resetAt_ + clockFrames, writtenFrames_));
    startedNow_ = false;
    for (const StreamTimeline::Event& e : timeline_.advance(heardFrame_ + framesFor(kReportLeadMs, rate)))
        reportHeard(e);
    if (!client_ || lost_) return;
    // Nothing was queued behind the list's last frame: silence goes behind it, so that the
    // stream's clock runs on through its end.
    const qint64 end = timeline_.writtenEnd();
    const qint64 now = nowNs();
    if (end >= 0 && !feeding_ && !tailPadded_ && now - endWrittenNs_ >= kAnswerWaitNs &&
        end - heardFrame_ <= framesFor(kTailLeadMs, rate)) {
        const qint64 room = freeFrames();
        if (room > 0) {
            padding_.assign(size_t(room * format_.frameBytes()), 0);
            writeFrames(padding_.data(), room);
        }
        tailPadded_ = true;
    }
    if (releaseAtNs_ >= 0 && now >= releaseAtNs_ && !feeding_ && !timeline_.busy()) {
        closeStream();  // let the endpoint rest
        return;
    }
    std::lock_guard lock(mutex_);
    shown_.heard = timeline_.heard();
    shown_.rate = rate;
    shown_.frame = heardFrame_;
    shown_.atNs = now;
    // Not run on between two looks: the stream's event brings a fresh one every device period.
    shown_.running = false;
    if (startedNow_) shown_.frozen = false;
}

unsigned WasapiEngine::waitMs() const {
    qint64 wait = -1;
    const auto within = [&wait](qint64 ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
    const qint64 now = nowNs();
    if (releaseAtNs_ >= 0) within(std::max<qint64>(releaseAtNs_ - now, 0) / 1000000 + 1);
    if (lost_) within(std::max<qint64>(retryAtNs_ - now, 0) / 1000000 + 1);
    if (!lost_ && !device_) within(std::max<qint64>(probeAtNs_ - now, 0) / 1000000 + 1);
    if (client_ && running_) {
        // A fresh look at the clock this often for position(), and at the refill mark.
        within(kLookEveryMs);
        if (lastFree_ < bufferFrames_ / 4)
            within((bufferFrames_ / 4 - lastFree_) * 1000 / std::max(format_.rate, 1) + 1);
        const qint64 due = timeline_.nextDue();
        if (due >= 0)
            within(std::clamp<qint64>(
                (due - framesFor(kReportLeadMs, format_.rate) - heardFrame_) * 1000 / std::max(format_.rate, 1), 1,
                100));
        const qint64 end = timeline_.writtenEnd();
        if (end >= 0 && !feeding_ && !tailPadded_)
            within(std::max<qint64>(endWrittenNs_ + kAnswerWaitNs - now, 0) / 1000000 + 1);
    }
    return wait < 0 ? INFINITE : unsigned(wait);
}

// The endpoint going away and the default one changing -------------------------------------

void WasapiEngine::endpointLost(bool gone) {
    const qint64 now = nowNs();
    Lost lost;
    lost.sinceNs = now;
    // What is heard now goes on from there: the playback heard, or else the one written but
    // not yet heard (just begun).
    const StreamTimeline::Heard heard = timeline_.heard();
    qint64 atMs = 0;
    bool showsHeard = false;
    {
        std::lock_guard lock(mutex_);
        showsHeard = !shown_.frozen && shown_.heard.id == heard.id;
        atMs = shown_.frozen ? shown_.frozenMs
                             : StreamTimeline::positionMs(shown_.heard, frameNow(shown_, now), shown_.rate);
    }
    const auto heardIt =
        std::find_if(written_.begin(), written_.end(), [&](const Written& w) { return w.id == heard.id; });
    if (heard.id != 0 && !heard.ended && heardIt != written_.end() && showsHeard) {
        Written from = *heardIt;
        from.fromMs = atMs;
        lost.resume = Resume{from, !(feeding_ && feeding_->id == heard.id), true};
    } else {
        const auto next =
            std::find_if(written_.begin(), written_.end(), [&](const Written& w) { return w.id > heard.id; });
        if (next != written_.end()) {
            lost.resume = Resume{*next, !(feeding_ && feeding_->id == next->id), false};
            atMs = next->fromMs;
        }
    }
    {
        std::lock_guard lock(mutex_);
        shown_.frozen = true;
        shown_.frozenMs = lost.resume ? atMs : shown_.frozenMs;
    }
    if (takenQueued_) {
        lastTaken_ = std::min(lastTaken_, takenQueued_ - 1);
        takenQueued_ = 0;
    }
    feeding_.reset();
    timeline_.clear();
    written_.clear();
    closeStream();
    release(device_);
    lost_ = std::move(lost);
    retryAtNs_ = now;  // the new default is asked for at once
    if (gone)
        std::fputs(
            "Melova: 音声の出力先がなくなりました。既定の出力先を開き直します (the audio endpoint went away; "
            "opening the default one)\n",
            stderr);
}

void WasapiEngine::retryEndpoint() {
    const qint64 now = nowNs();
    retryAtNs_ = now + kRetryEveryNs;
    bool back = findEndpoint();
    if (back && lost_->resume && !pausedApplied_) back = resumeOn(*lost_->resume);
    if (!back) {
        if (!lost_->told) {
            lost_->told = true;
            tellGone(true);
        }
        if (now - lost_->sinceNs >= kGiveUpAfterNs) {
            const std::optional<Resume> resume = lost_->resume;
            lost_.reset();
            noteAnswers(false);
            {
                std::lock_guard lock(mutex_);
                shown_.frozenMs = 0;
            }
            tellGone(false);
            if (resume) postFailed(resume->playback.id, false, PlayerError::Device, kNoEndpoint);
        }
        return;
    }
    const Lost lost = std::move(*lost_);
    lost_.reset();
    noteAnswers(true);
    if (lost.told) tellGone(false);
    if (lost.resume && pausedApplied_) heldForResume_ = *lost.resume;
}

bool WasapiEngine::resumeOn(const Resume& r) {
    const Written& w = r.playback;
    auto source = std::make_unique<TrackSource>();
    if (!source->open(w.path)) {
        postFailed(w.id, false, PlayerError::File, source->errorText());
        return true;  // the endpoint is there: this file alone fails
    }
    const AudioFormat own = outputFormatFor(source->fileFormat());
    if (!(format_.rate > 0 && openStream(format_)) && !(device_ && openFor(own))) return false;
    if (!source->start(w.fromMs, format_)) {
        postFailed(w.id, false, PlayerError::File, source->errorText());
        return true;
    }
    timeline_.begin(w.id, source->fromMs(), source->lengthMs(), writtenFrames_);
    written_.push_back(w);
    feeding_ = Feeding{w.id, false, std::move(source), r.toldAboutToEnd};
    if (!r.heard) return true;          // its start is told when it is heard
    timeline_.advance(writtenFrames_);  // heard starting before: not told again
    std::lock_guard lock(mutex_);
    shown_.heard = timeline_.heard();
    shown_.rate = format_.rate;
    shown_.frame = writtenFrames_;
    shown_.atNs = nowNs();
    shown_.running = false;
    shown_.frozen = false;
    return true;
}

void WasapiEngine::noteAnswers(bool answers) {
    if (answers_.exchange(answers ? 1 : 0) == (answers ? 1 : 0)) return;
    auto* p = static_cast<WasapiPlayer*>(owner());
    QMetaObject::invokeMethod(
        p, [p, answers] { emit p->endpointAnswersChanged(answers); }, Qt::QueuedConnection);
}

void WasapiEngine::tellGone(bool gone) {
    Player* p = owner();
    QMetaObject::invokeMethod(
        p, [p, gone] { emit p->outputGone(gone); }, Qt::QueuedConnection);
}

}  // namespace audio
