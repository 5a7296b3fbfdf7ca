// The program as it starts from main(), for tests that run it in a child process:
//   melova_child <data.mdb> [play | play-on-input | register]
// Once the window is shown, "play" marks the first folder and presses Play; "play-on-input"
// does so when a line comes on its standard input; "register" opens the registration dialog. It prints "shown" when the
// window is up, "pressed" after the press, "heard" when a track is heard and "error" on an error box, so that the test
// knows when to act; "modal" whenever a modal box is up (before the window too), "box" when a
// box that is not modal comes up.
#include <QApplication>
#include <QMessageBox>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/main_window.h"
#include "app/startup.h"
#include "support/controls.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString action = args.value(2);
    auto say = [](const char* what) {
        std::printf("%s\n", what);
        std::fflush(stdout);
    };
    QTimer modal;
    QObject::connect(&modal, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget()) return;
        say("modal");
        modal.stop();
    });
    modal.start(20);
    QTimer boxes;
    QSet<QWidget*> seen;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!qobject_cast<QMessageBox*>(w) || !w->isVisible() || w->isModal() || seen.contains(w)) continue;
            seen.insert(w);
            say("box");
        }
    });
    boxes.start(20);
    return startMelova(app, args.value(1), false, [&](MainWindow& window) {
        QObject::connect(window.transport(), &playback::Transport::trackShown, [&] { say("heard"); });
        QObject::connect(window.transport(), &playback::Transport::fatalError, [&] { say("error"); });
        say("shown");
        const MainControls ui(window);
        auto play = [ui] { markFirstFolderAndPlay(ui); };
        if (action == QLatin1String("play")) {
            play();
#ifndef _WIN32
        } else if (action == QLatin1String("play-on-input")) {
            auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
            QObject::connect(input, &QSocketNotifier::activated, &window, [input, play, say] {
                char line[64];
                if (::read(STDIN_FILENO, line, sizeof line) <= 0) {
                    input->setEnabled(false);
                    return;
                }
                play();
                say("pressed again");
            });
#endif
        } else if (action == QLatin1String("register")) {
            ui.addButton->click();
        }
        say("pressed");
    });
}
