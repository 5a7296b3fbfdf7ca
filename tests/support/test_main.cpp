// One main() for every test program: a QApplication on the offscreen platform, and an SDL
// driver that needs no sound card, unless the caller chose others.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    // Programs the tests start play through SDL's driver, never a sound server of the user's.
    if (qEnvironmentVariableIsEmpty("MELOVA_AUDIO_OUTPUT")) qputenv("MELOVA_AUDIO_OUTPUT", "sdl");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
