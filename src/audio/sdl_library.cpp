#include "audio/sdl_library.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace audio {

namespace {

struct Loaded {
    std::unique_ptr<SdlLibrary> library;  // null: it could not be loaded
    QString why;
};

#ifdef _WIN32
void* openFile(const QString& file, QString* why) {
    const std::wstring name = file.toStdWString();
    // The program's own folder and the system's first, so that a DLL of the same name in the
    // current folder is never taken; then the order the system itself resolves imports in.
    HMODULE h = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!h) h = LoadLibraryW(name.c_str());
    if (!h) *why = QStringLiteral("Windows のエラー %1").arg(qulonglong(GetLastError()));
    return reinterpret_cast<void*>(h);
}
void* symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
#else
void* openFile(const QString& file, QString* why) {
    void* h = dlopen(file.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        *why = QString::fromLocal8Bit(e ? e : "?");
    }
    return h;
}
void* symbol(void* handle, const char* name) { return dlsym(handle, name); }
#endif

template <typename F>
bool take(void* handle, const char* name, F& into, QString* missing) {
    into = reinterpret_cast<F>(symbol(handle, name));
    if (!into && missing->isEmpty()) *missing = QString::fromLatin1(name);
    return into != nullptr;
}

std::unique_ptr<SdlLibrary> resolve(void* h, QString* missing) {
    auto l = std::make_unique<SdlLibrary>();
    bool ok = true;
#define MELOVA_SDL_TAKE(f) ok = take(h, "SDL_" #f, l->f, missing) && ok
    MELOVA_SDL_TAKE(GetError);
    MELOVA_SDL_TAKE(GetVersion);
    MELOVA_SDL_TAKE(GetCurrentAudioDriver);
    MELOVA_SDL_TAKE(WasInit);
    MELOVA_SDL_TAKE(SetMainReady);
    MELOVA_SDL_TAKE(SetHint);
    MELOVA_SDL_TAKE(SetHintWithPriority);
    MELOVA_SDL_TAKE(ResetHint);
    MELOVA_SDL_TAKE(InitSubSystem);
    MELOVA_SDL_TAKE(QuitSubSystem);
    MELOVA_SDL_TAKE(OpenAudioDevice);
    MELOVA_SDL_TAKE(PauseAudioDevice);
    MELOVA_SDL_TAKE(CloseAudioDevice);
    MELOVA_SDL_TAKE(TLSCleanup);
#undef MELOVA_SDL_TAKE
    if (!ok) l.reset();
    return l;
}

Loaded loadOnce(const QString& file) {
    Loaded r;
    QString detail;  // the system's own words
    QString missing;
    void* h = openFile(file, &detail);
    if (h) {
        r.library = resolve(h, &missing);
        // A library that is not SDL 2 (or too old a one) stays mapped: unloading a library
        // whose initialisers ran is not safe everywhere, and this happens once.
        if (r.library) return r;
        detail = QStringLiteral("%1 がありません").arg(missing);
    }
    r.why = QStringLiteral("SDL 2 のライブラリ %1 を読み込めません（%2）").arg(file, detail);
    const QString english = missing.isEmpty() ? detail : QStringLiteral("%1 / %2 is missing").arg(detail, missing);
    std::fprintf(stderr, "Melova: SDL 2 のライブラリを読み込めません / Cannot load the SDL 2 library: %s (%s)\n",
                 file.toLocal8Bit().constData(), english.toLocal8Bit().constData());
    return r;
}

}  // namespace

QString SdlLibrary::defaultFile() {
#ifdef _WIN32
    return QStringLiteral("SDL2.dll");
#else
    return QStringLiteral("libSDL2-2.0.so.0");
#endif
}

const SdlLibrary* SdlLibrary::load(const QString& file, QString* why) {
    static std::mutex mutex;
    // Never freed: a thread of SDL's or the program's may still call in while the process ends.
    static auto* loaded = new std::map<QString, Loaded>;
    std::lock_guard lock(mutex);
    auto it = loaded->find(file);
    if (it == loaded->end()) it = loaded->emplace(file, loadOnce(file)).first;
    if (!it->second.library && why) *why = it->second.why;
    return it->second.library.get();
}

}  // namespace audio
