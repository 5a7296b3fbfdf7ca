#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The desktop's player controls (media keys, panel applets, playerctl) through MPRIS2 on the
// session bus. Everything here runs on the thread the service was made on, the window's:
// QtDBus delivers the bus's calls there, and the owner calls changed()/seeked() there.
namespace desktop {

// What the main window offers. Each action stands for a control of the window and must do
// exactly what a click on it does; the service asks isEnabled() first and presses only an
// enabled button.
class PlayerControls {
public:
    enum class Button { Previous, Play, Next, Pause, Stop };
    enum class Box { Shuffle, Repeat };  // シャッフル, 繰り返し
    enum class Status { Playing, Paused, Stopped };
    struct Track {
        QString path;  // the file heard; empty when none has started
        qint64 lengthMs = 0;
        quint64 id = 0;  // another value whenever a track starts (the same file again too); a seek keeps it
    };

    virtual ~PlayerControls() = default;
    virtual bool isEnabled(Button button) const = 0;
    virtual void press(Button button) = 0;  // a click on the button
    // Whether a click on next or previous would start a track: the buttons stay enabled at
    // either end of a list in path order, where they start nothing.
    virtual bool wouldStart(Button button) const = 0;
    virtual bool isChecked(Box box) const = 0;
    virtual bool isEnabled(Box box) const = 0;
    virtual void setChecked(Box box, bool checked) = 0;  // as a click that leaves it so
    virtual void raise() = 0;                            // the window to the front
    virtual bool canSeek() const = 0;       // whether a click on the slider would seek now
    virtual void seek(qint64 ms) = 0;       // a click on the slider at ms; the owner then calls seeked()
    virtual Status status() const = 0;
    virtual Track track() const = 0;
    virtual qint64 positionMs() const = 0;  // in the track heard
};

// Publishes PlayerControls as org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at
// /org/mpris/MediaPlayer2.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.melova";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    MprisService(PlayerControls& controls, const QString& desktopEntry, QObject* parent = nullptr);
    ~MprisService() override;

    // Registers the object and the bus name (with ".instance<pid>" added when another copy
    // holds it). False when there is no bus or both names are taken.
    bool publish(const QDBusConnection& bus = QDBusConnection::sessionBus());
    QString busName() const { return busName_; }

    // The owner calls this whenever a button's state, the status or the track heard may
    // have changed; the bus hears of what differs from what it was last told.
    void changed();
    // The owner calls this after every seek, by the slider or through seek().
    void seeked(qint64 ms);

    // The bus's requests, each as the matching control would take it.
    void playPause();
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    void seekBy(qint64 offsetUs);
    void setPosition(const QString& trackId, qint64 positionUs);

    QString playbackStatus() const;
    QVariantMap metadata() const;
    qint64 positionUs() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    QString loopStatus() const;  // "Track" while 繰り返し is ticked, else "None"
    void setLoopStatus(const QString& status);
    bool shuffle() const;
    void setShuffle(bool on);
    void raise();
    QString desktopEntry() const { return desktopEntry_; }
    // The object path that names a track in Metadata and SetPosition.
    static QString trackPath(const PlayerControls::Track& track);

private:
    // The playing set is shown and nothing is heard (the list ran out, or held nothing): what
    // the window offers next is ■ then ▶. Not while a list is being built.
    bool idleInPlayingSet() const;
    // The announced properties that differ from what the bus was last told; remembers them.
    QVariantMap changedSinceTold();

    PlayerControls& controls_;
    QString desktopEntry_;
    QDBusConnection bus_;
    QString busName_;
    QVariantMap told_;  // what the bus was last told of the properties that announce changes
};

}  // namespace desktop
