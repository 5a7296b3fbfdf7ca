#pragma once
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QObject>
#include <QTimer>

// What the main window does while a track list is built off the window thread: it keeps
// painting, shows the busy cursor, enables only the stop button (which calls the build off),
// takes no input but on it and the close box (which calls the build off too; the close is
// carried out once the build has returned), and, for a build that lasts more than about half
// a second, shows in the file-name label how many files it has found, in words that fit the
// label whole. The label gets its text back when the build ends without a track to start; a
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
    // The transport's buttons: during a build only stop is enabled and takes input; at its end
    // the stopped set is back, with the focus on play where it was on play or stop (the set the
    // transport then shows moves it on as any change of set does).
    void setButtons(QWidget* play, QWidget* stop, const QList<QWidget*>& others);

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

    // The longest wording of the count that fits width at metrics; empty when none does.
    static QString countText(int found, const QFontMetrics& metrics, int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCount();
    void restoreLabel();

    QWidget* window_;
    QLabel* label_;
    QWidget* play_ = nullptr;
    QWidget* stop_ = nullptr;
    QList<QWidget*> others_;
    QTimer showTimer_;
    QTimer cursorTimer_;
    bool cursorShown_ = false;
    bool active_ = false;
    bool shown_ = false;
    bool closeHeld_ = false;
    bool awaitingTrack_ = false;  // the count stays until a track replaces it
    int found_ = 0;
    QString before_;
    QFont fontBefore_;
    bool fontChanged_ = false;  // the count needed a smaller font than the label's
};
