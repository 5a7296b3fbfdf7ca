#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>
#ifdef Q_OS_WIN
#include <QLocalServer>
#endif

class QSocketNotifier;
class QWidget;

// One window per data.mdb. The first start on a file holds a lock named after the file's
// canonical path and listens on a local socket of the same name; a later start on the same
// file asks it to raise its window and ends. Both live in a folder of the user's own (the
// runtime folder on Linux, the temporary folder on Windows), and the socket answers the same
// user only. Lives on the main thread; the socket is served by its event loop.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Takes the lock for databasePath, or hands over to the start that holds it. folder: where
    // the lock and the socket are made; empty: folderForUser().
    explicit SingleInstance(const QString& databasePath, const QString& folder = {}, QObject* parent = nullptr);
    // The same with the lock takeLock() took beforehand; null: not taken, tried here again.
    SingleInstance(const QString& databasePath, std::unique_ptr<QLockFile> taken, const QString& folder = {},
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    // Another start runs on the file and was asked to raise its window: this one ends.
    bool handedOver() const { return handedOver_; }
    // This start holds the file and answers later ones.
#ifdef Q_OS_WIN
    bool serving() const { return server_ != nullptr; }
#else
    bool serving() const { return listenFd_ >= 0; }
#endif

    // Whether a running start seems to hold databasePath now: for work that a start which hands
    // over would do for nothing. Needs no application object.
    static bool heldElsewhere(const QString& databasePath, const QString& folder = {});
    // Takes the lock for databasePath where no one holds it; null otherwise. Needs no
    // application object and runs on any thread: taking it writes and syncs a file, which
    // a start does beside the application's own (handed to the constructor after).
    static std::unique_ptr<QLockFile> takeLock(const QString& databasePath, const QString& folder = {});
    static QString folderForUser();
    // The name both the lock and the socket are made from.
    static QString keyFor(const QString& databasePath);

signals:
    // A later start asked for the window (the default handler raises the program's main window).
    void raiseRequested();

private:
    static QString lockPath(const QString& folder, const QString& databasePath);
    bool listen(const QString& name);
    bool askToRaise(const QString& name);

    std::unique_ptr<QLockFile> lock_;
#ifdef Q_OS_WIN
    QLocalServer* server_ = nullptr;
#else
    int listenFd_ = -1;
    QString socketPath_;
    QSocketNotifier* listener_ = nullptr;
#endif
    bool handedOver_ = false;
};

// Brings a top-level window to the front, out of the task bar when minimised.
void raiseWindow(QWidget& window);
