// The floor for start-up: a Qt Widgets program that shows one empty window of the main
// window's size. It quits once shown, or stays open with --stay (timed on screen by bench/run).
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(465, 329);
    window.show();
    if (!app.arguments().contains(QLatin1String("--stay"))) QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
