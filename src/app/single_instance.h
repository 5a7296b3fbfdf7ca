#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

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
    ~SingleInstance() override;

    // Another start runs on the file and was asked to raise its window: this one ends.
    bool handedOver() const { return handedOver_; }
    // This start holds the file and answers later ones.
    bool serving() const { return server_ != nullptr; }

    // Whether a running start seems to hold databasePath now: for work that a start which hands
    // over would do for nothing. Needs no application object.
    static bool heldElsewhere(const QString& databasePath, const QString& folder = {});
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
    QLocalServer* server_ = nullptr;
    bool handedOver_ = false;
};

// Brings a top-level window to the front, out of the task bar when minimised.
void raiseWindow(QWidget& window);
