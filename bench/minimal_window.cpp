// The floors for start-up and memory: a Qt Widgets program that shows one window of the main
// window's size, either empty or, with --japanese, with four of the program's captions in its
// Japanese font (what any window that draws Japanese pays for the font before any work of its
// own). It quits once shown, or stays open with --stay (timed on screen by bench/run).
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "widgets/fonts.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(465, 329);
    if (app.arguments().contains(QLatin1String("--japanese"))) {
        const QFont font = windowFont();
        int y = 8;
        for (const QString& text : {QStringLiteral("追 加"), QStringLiteral("削 除"), QStringLiteral("シャッフル"),
                                    QStringLiteral("繰り返し")}) {
            auto* label = new QLabel(text, &window);
            label->setFont(font);
            label->setGeometry(8, y, 120, 20);
            y += 24;
        }
    }
    window.show();
    if (!app.arguments().contains(QLatin1String("--stay"))) QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
