#include "app/single_instance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "app/main_window.h"

#ifdef Q_OS_WIN
#include <QLocalSocket>
#else
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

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

#ifndef Q_OS_WIN
// A plain Unix socket rather than Qt's local socket: Qt's network library would be loaded,
// with the proxy and Kerberos libraries it pulls in, at every start for this one line.
bool socketAddress(const QByteArray& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= static_cast<qsizetype>(sizeof address->sun_path)) return false;
    std::memcpy(address->sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// Waits for the socket to be ready for `events`, up to `ms`.
bool ready(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int n;
    do n = ::poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

// One later start's request, read and answered on the main thread by its event loop.
class RaiseRequest : public QObject {
public:
    RaiseRequest(int fd, SingleInstance* instance)
        : QObject(instance), fd_(fd), instance_(instance), notifier_(fd, QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, &RaiseRequest::readable);
        QTimer::singleShot(kHandOverMs, this, &RaiseRequest::finish);  // one that never says anything
    }
    ~RaiseRequest() override { ::close(fd_); }

private:
    void readable() {
        char chunk[kLineMax + 1];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) return finish();
        line_.append(chunk, n);
        const qsizetype end = line_.indexOf('\n');
        if (end < 0) {
            if (line_.size() > kLineMax) finish();
            return;
        }
        if (line_.left(end + 1) == kRaise) {
            emit instance_->raiseRequested();
            ::send(fd_, kDone.constData(), static_cast<size_t>(kDone.size()), MSG_NOSIGNAL);
        }
        finish();
    }
    void finish() {
        notifier_.setEnabled(false);
        deleteLater();
    }

    const int fd_;
    SingleInstance* const instance_;
    QSocketNotifier notifier_;
    QByteArray line_;
};
#endif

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
    // No lock file, no holder: taking a lock writes and syncs a file, which on a disk costs
    // more than the rest of this start's work before its window.
    const QString path = lockPath(dir, databasePath);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return false;
    // Taken and given back at once: a start that tries meanwhile tries again (the constructor).
    QLockFile probe(path);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) return false;
    return probe.error() == QLockFile::LockFailedError;
}

std::unique_ptr<QLockFile> SingleInstance::takeLock(const QString& databasePath, const QString& folder) {
    const QString dir = folder.isEmpty() ? folderForUser() : folder;
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return nullptr;
    auto lock = std::make_unique<QLockFile>(lockPath(dir, databasePath));
    lock->setStaleLockTime(0);  // a lock is stale only when its process is gone, however old
    if (!lock->tryLock(0)) return nullptr;
    return lock;
}

SingleInstance::SingleInstance(const QString& databasePath, const QString& folder, QObject* parent)
    : SingleInstance(databasePath, nullptr, folder, parent) {}

SingleInstance::SingleInstance(const QString& databasePath, std::unique_ptr<QLockFile> taken, const QString& folder,
                               QObject* parent)
    : QObject(parent) {
    connect(this, &SingleInstance::raiseRequested, this, raiseMainWindow);
    const QString dir = folder.isEmpty() ? folderForUser() : folder;
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return;
    const QString key = keyFor(databasePath);
#ifdef Q_OS_WIN
    const QString socketName = key;
#else
    const QString socketName = QDir(dir).filePath(key + QStringLiteral(".socket"));
#endif
    if (taken && taken->isLocked() && taken->fileName() == lockPath(dir, databasePath)) {
        lock_ = std::move(taken);
        if (!listen(socketName)) lock_.reset();
        return;
    }
    taken.reset();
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

#ifdef Q_OS_WIN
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
#else
SingleInstance::~SingleInstance() {
    // Before the lock goes: the next start finds neither.
    if (listenFd_ < 0) return;
    delete listener_;
    ::close(listenFd_);
    ::unlink(QFile::encodeName(socketPath_).constData());
}

bool SingleInstance::listen(const QString& name) {
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address;
    if (!socketAddress(path, &address)) return false;
    ::unlink(path.constData());  // the lock is this start's: a socket there was left by a kill
    // Made in a folder only the user can enter and moved into place, so that no one else can
    // reach it meanwhile.
    QByteArray folder = QFile::encodeName(QFileInfo(name).path()) + "/.melova-XXXXXX";
    if (!::mkdtemp(folder.data())) return false;
    const QByteArray made = folder + "/s";
    sockaddr_un madeAddress;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool ok = fd >= 0 && socketAddress(made, &madeAddress) &&
                    ::bind(fd, reinterpret_cast<const sockaddr*>(&madeAddress), sizeof madeAddress) == 0 &&
                    ::listen(fd, 50) == 0 && ::chmod(made.constData(), S_IRWXU) == 0 &&
                    ::rename(made.constData(), path.constData()) == 0;
    if (!ok) ::unlink(made.constData());
    ::rmdir(folder.constData());
    if (!ok) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    listenFd_ = fd;
    socketPath_ = name;
    listener_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listener_, &QSocketNotifier::activated, this, [this] {
        int c;
        while ((c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0)
            new RaiseRequest(c, this);
    });
    return true;
}

bool SingleInstance::askToRaise(const QString& name) {
    sockaddr_un address;
    if (!socketAddress(QFile::encodeName(name), &address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A holder whose queue is full answers no one just now: asked again in a moment.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    if (!ready(fd, POLLOUT, kHandOverMs) ||
        ::send(fd, kRaise.constData(), static_cast<size_t>(kRaise.size()), MSG_NOSIGNAL) != kRaise.size())
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() <= kLineMax && ready(fd, POLLIN, kHandOverMs)) {
        char chunk[kLineMax + 1];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        answer.append(chunk, n);
    }
    return answer == kDone;
}
#endif
