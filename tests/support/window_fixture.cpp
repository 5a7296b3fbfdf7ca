#include "support/window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>

#include "folders/folderlist.h"
#include "support/wait.h"

int ScriptedRandom::draw(int n) {
    ++draws;
    const int k = next.empty() ? 1 : next.front();
    if (next.size() > 1) next.pop_front();
    return std::clamp(k, 1, n);
}

WindowFixture::WindowFixture() {
    player.automatic = true;
    MainWindow::Services s;
    s.databasePath = fixtures::makeLibraryFile(dbDir);
    s.password = fixtures::kPassword;
    s.player = &player;
    s.random = &random;
    s.notices = &notices;
    s.chooseFolder = [this](QWidget*) { return chosenFolder; };
    window = std::make_unique<MainWindow>(s);
    QString error;
    if (!window->load(&error)) qFatal("load failed: %s", qPrintable(error));
    ui = MainControls(*window);
    window->show();
}

WindowFixture::~WindowFixture() {
    window.reset();
    settle();
}

void WindowFixture::registerFolder(const QString& title, const QString& path) {
    window->librarydb()->execute(library::Stmt::folderins, {title, path});
    window->gridset();
}

QString WindowFixture::folderWith(const QString& name, const QStringList& files) {
    QDir(music.path()).mkpath(name);
    const QString path = music.filePath(name) + QLatin1Char('/');
    for (const QString& f : files) fixtures::writeBytes(path + f, "");
    return path;
}

void WindowFixture::clickCell(int row, int col) {
    FolderGrid* grid = ui.folderGrid;
    const QPoint at = grid->visualRect(grid->model()->index(row - 1, col)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

void WindowFixture::click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

void WindowFixture::settle() {
    // A track-list build runs off the window thread and ends with an event, as the player's
    // reports do; each report may lead to another (a failure to the next start): go until
    // neither is left.
    auto building = [this] { return window && window->transport() && window->transport()->building(); };
    do {
        waitUntil([&] { return !building(); });
        for (int i = 0; i < 100000 && player.undelivered() > 0; ++i) QCoreApplication::processEvents();
    } while (building());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void WindowFixture::finish() {
    player.nearEnd();
    settle();
    player.end();
    settle();
}

QString WindowFixture::buttonSet() const {
    const bool play = ui.playButton->isEnabled();
    const bool rest = ui.nextButton->isEnabled() && ui.previousButton->isEnabled() && ui.stopButton->isEnabled() &&
                      ui.pauseButton->isEnabled();
    const bool none = !ui.nextButton->isEnabled() && !ui.previousButton->isEnabled() && !ui.stopButton->isEnabled() &&
                      !ui.pauseButton->isEnabled();
    if (!play && rest) return QStringLiteral("playing");
    if (play && none) return QStringLiteral("stopped");
    return QStringLiteral("mixed");
}

void answerNextBox(QMessageBox::StandardButton button, QString* seenText, QString* seenTitle) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (seenText) *seenText = box->text();
        if (seenTitle) *seenTitle = box->windowTitle();
        box->button(button)->click();
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}
