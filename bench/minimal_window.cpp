// The floor for start-up: a Qt Widgets program that shows one empty window and quits.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(465, 329);
    window.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
