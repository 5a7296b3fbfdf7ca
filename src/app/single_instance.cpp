#include "app/single_instance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "app/main_window.h"

namespace {

const QByteArray kRaise = QByteArrayLiteral("raise\n");
const QByteArray kDone = QByteArrayLiteral("ok\n");
constexpr int kLineMax = 64;
// A start that finds the lock taken waits this long for its holder to answer (it may be
// starting, or ending, just then) before it opens a window of its own.
constexpr int kHandOverMs = 10000;
constexpr int kStepMs = 100;

void raiseMainWindow() {
    bool raised = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<MainWindow*>(w);
        if (!main || !main->isVisible()) continue;
        raiseWindow(*main);
        if (main->registration()) raiseWindow(*main->registration());  // the dialog stays above it
        raised = true;
    }
    // No window yet: a box of the start-up (a wrong password, say) is what the user needs to see.
    if (QWidget* box = QApplication::activeModalWidget(); box && !raised) raiseWindow(*box);
}

}  // namespace

void raiseWindow(QWidget& window) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

QString SingleInstance::folderForUser() {
#ifdef Q_OS_WIN
    return QDir::tempPath();  // the user's own; the runtime location there is the home folder
#else
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

QString SingleInstance::keyFor(const QString& databasePath) {
    const QFileInfo info(databasePath);
    QString path = info.canonicalFilePath();
    if (path.isEmpty()) path = info.absoluteFilePath();
#ifdef Q_OS_WIN
    // Pipe names are seen by every user of the machine, and the same file may be opened
    // by two of them (a shared folder): the user is part of the name.
    path = QDir::homePath() + QLatin1Char('\n') + path.toCaseFolded();
#endif
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("melova-") + QString::fromLatin1(hash);
}

QString SingleInstance::lockPath(const QString& folder, const QString& databasePath) {
    return QDir(folder).filePath(keyFor(databasePath) + QStringLiteral(".lock"));
}

bool SingleInstance::heldElsewhere(const QString& databasePath, const QString& folder) {
    const QString dir = folder.isEmpty() ? folderForUser() : folder;
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return false;
    // Taken and given back at once: a start that tries meanwhile tries again (the constructor).
    QLockFile probe(lockPath(dir, databasePath));
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) return false;
    return probe.error() == QLockFile::LockFailedError;
}

SingleInstance::SingleInstance(const QString& databasePath, const QString& folder, QObject* parent) : QObject(parent) {
    connect(this, &SingleInstance::raiseRequested, this, raiseMainWindow);
    const QString dir = folder.isEmpty() ? folderForUser() : folder;
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return;
    const QString key = keyFor(databasePath);
#ifdef Q_OS_WIN
    const QString socketName = key;
#else
    const QString socketName = QDir(dir).filePath(key + QStringLiteral(".socket"));
#endif
    lock_ = std::make_unique<QLockFile>(lockPath(dir, databasePath));
    lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone, however old
    const QDeadlineTimer deadline(kHandOverMs);
    for (;;) {
        if (lock_->tryLock(0)) {
            if (!listen(socketName)) lock_.reset();
            return;
        }
        if (lock_->error() != QLockFile::LockFailedError) break;  // the folder cannot be written
        if (askToRaise(socketName)) {
            handedOver_ = true;
            lock_.reset();
            qWarning().noquote() << QStringLiteral(
                                        "melova: このファイルを開いている Melova のウィンドウを前に出しました。"
                                        " / Melova is already running on this file: its window was brought to the "
                                        "front.\n  %1")
                                        .arg(QDir::toNativeSeparators(databasePath));
            return;
        }
        if (deadline.hasExpired()) break;
        QThread::msleep(kStepMs);
    }
    lock_.reset();  // held by another that does not answer, or not to be made: a window of its own
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // before the lock goes: the next start finds neither
}

bool SingleInstance::listen(const QString& name) {
    QLocalServer::removeServer(name);  // the lock is this start's: a socket there was left by a kill
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QTimer::singleShot(kHandOverMs, s, [s] { s->abort(); });  // one that never says anything
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (!s->canReadLine()) {
                    if (s->bytesAvailable() > kLineMax) s->abort();
                    return;
                }
                if (s->readLine(kLineMax + 1) != kRaise) {
                    s->abort();
                    return;
                }
                emit raiseRequested();
                s->write(kDone);
                s->disconnectFromServer();  // after what is written has gone
            });
        }
    });
    server_ = server;
    return true;
}

bool SingleInstance::askToRaise(const QString& name) {
    QLocalSocket s;
    s.connectToServer(name);
    if (!s.waitForConnected(kStepMs * 10)) return false;
    s.write(kRaise);
    if (!s.waitForBytesWritten(kHandOverMs)) return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() <= kLineMax && s.waitForReadyRead(kHandOverMs))
        answer += s.read(kLineMax + 1);
    return answer == kDone;
}
