#pragma once
#include <QElapsedTimer>
#include <QLabel>
#include <QObject>
#include <QTimer>

// What the main window does while a track list is built off the window thread: it keeps
// painting, shows the busy cursor, takes no input (mouse, keys, wheel, drops, the close box:
// a close asked for meanwhile is carried out once the build has returned), and, for a build
// that lasts more than about half a second, shows in the file-name label how many files it
// has found. The label gets its text back when the build ends without a track to start; a
// track that starts replaces it as usual.
class BuildWait : public QObject {
    Q_OBJECT
public:
    static constexpr int kShowCountAfterMs = 500;
    // The busy cursor comes only for a build that lasts: loading it from the cursor theme
    // holds the window thread for milliseconds, and most builds are over sooner.
    static constexpr int kBusyCursorAfterMs = 150;

    BuildWait(QWidget* window, QLabel* label, QObject* parent = nullptr);
    ~BuildWait() override;

    void begin();
    void progress(int found);
    // startsTrack: a track is about to start and will replace the label's text.
    void end(bool startsTrack);
    // After end(true): a track was shown (its path replaced the count), or the list stopped
    // before one could be (the label gets its text back).
    void settled(bool trackShown);
    bool active() const { return active_; }
    // The close box was pressed during the build; end() closes the window.
    void holdClose() { closeHeld_ = true; }

    static QString countText(int found);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCount();

    QWidget* window_;
    QLabel* label_;
    QTimer showTimer_;
    QTimer cursorTimer_;
    bool cursorShown_ = false;
    bool active_ = false;
    bool shown_ = false;
    bool closeHeld_ = false;
    bool awaitingTrack_ = false;  // the count stays until a track replaces it
    int found_ = 0;
    QString before_;
};
