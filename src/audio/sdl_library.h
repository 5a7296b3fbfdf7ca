#pragma once
// The program has its own main(); SDL must not replace it.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <QString>

namespace audio {

// The functions of SDL 2 the SDL output calls, from the library loaded when that output first
// opens a device. The program does not link SDL: on the sound server's output it is never
// mapped, nor the dozens of libraries it brings (X11, Wayland, ALSA). A library once loaded
// stays for the life of the process (SDL's threads and hints outlive any one device).
//
// Threads: load() may be called from any thread; the table it returns is never changed.
struct SdlLibrary {
    decltype(&::SDL_GetError) GetError;
    decltype(&::SDL_GetVersion) GetVersion;
    decltype(&::SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
    decltype(&::SDL_WasInit) WasInit;
    decltype(&::SDL_SetMainReady) SetMainReady;
    decltype(&::SDL_SetHint) SetHint;
    decltype(&::SDL_SetHintWithPriority) SetHintWithPriority;
    decltype(&::SDL_ResetHint) ResetHint;
    decltype(&::SDL_InitSubSystem) InitSubSystem;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&::SDL_TLSCleanup) TLSCleanup;

    // The system's own file of SDL 2: "libSDL2-2.0.so.0" (Linux), "SDL2.dll" (Windows, beside
    // the program).
    static QString defaultFile();
    // Loads `file` (a name the system looks up, or a path) once per process and name. nullptr
    // where it cannot be loaded or lacks a function, with why set to the reason in Japanese;
    // the first such failure of each name is also said on the terminal, in Japanese and English.
    static const SdlLibrary* load(const QString& file, QString* why);
};

}  // namespace audio
