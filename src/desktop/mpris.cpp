#include "desktop/mpris.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QUrl>

namespace desktop {

using Button = PlayerControls::Button;

namespace {

constexpr qint64 kUsPerMs = 1000;
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// org.mpris.MediaPlayer2: who the player is. It raises its window; it does not quit.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    explicit RootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}
    bool no() const { return false; }
    bool yes() const { return true; }
    QString identity() const { return QStringLiteral("Melova"); }
    QString desktopEntry() const { return service_->desktopEntry(); }
    QStringList none() const { return {}; }

public slots:
    void Raise() { service_->raise(); }
    void Quit() {}

private:
    MprisService* service_;
};

// org.mpris.MediaPlayer2.Player: the transport, passed on to the service.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
public:
    explicit PlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), s_(service) {}
    QString playbackStatus() const { return s_->playbackStatus(); }
    double one() const { return 1.0; }
    QVariantMap metadata() const { return s_->metadata(); }
    qlonglong position() const { return s_->positionUs(); }
    bool canGoNext() const { return s_->canGoNext(); }
    bool canGoPrevious() const { return s_->canGoPrevious(); }
    bool canPlay() const { return s_->canPlay(); }
    bool canPause() const { return s_->canPause(); }
    bool canSeek() const { return s_->canSeek(); }
    bool yes() const { return true; }
    QString loopStatus() const { return s_->loopStatus(); }
    void setLoopStatus(const QString& status) { s_->setLoopStatus(status); }
    bool shuffle() const { return s_->shuffle(); }
    void setShuffle(bool on) { s_->setShuffle(on); }

public slots:
    void Next() { s_->next(); }
    void Previous() { s_->previous(); }
    void Pause() { s_->pause(); }
    void PlayPause() { s_->playPause(); }
    void Stop() { s_->stop(); }
    void Play() { s_->play(); }
    void Seek(qlonglong Offset) { s_->seekBy(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) { s_->setPosition(TrackId.path(), Position); }
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong Position);

private:
    MprisService* s_;
};

}  // namespace

MprisService::MprisService(PlayerControls& controls, const QString& desktopEntry, QObject* parent)
    : QObject(parent), controls_(controls), desktopEntry_(desktopEntry), bus_(QStringLiteral("unpublished")) {
    new RootAdaptor(this);
    new PlayerAdaptor(this);
}

MprisService::~MprisService() {
    if (!busName_.isEmpty()) {
        bus_.unregisterService(busName_);
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    }
}

bool MprisService::publish(const QDBusConnection& bus) {
    if (!bus.isConnected() || !busName_.isEmpty()) return false;
    bus_ = bus;
    if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) return false;
    const QString names[] = {
        QString::fromLatin1(kBusName),
        QStringLiteral("%1.instance%2").arg(QLatin1String(kBusName)).arg(QCoreApplication::applicationPid())};
    for (const QString& name : names) {
        if (bus_.registerService(name)) {
            busName_ = name;
            changedSinceTold();  // what a client reads from now on is what it was told
            return true;
        }
    }
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    return false;
}

QVariantMap MprisService::changedSinceTold() {
    const QVariantMap now = {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanGoNext"), canGoNext()},
        {QStringLiteral("CanGoPrevious"), canGoPrevious()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanPause"), canPause()},
        {QStringLiteral("CanSeek"), canSeek()},
        {QStringLiteral("LoopStatus"), loopStatus()},
        {QStringLiteral("Shuffle"), shuffle()},
    };
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (told_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    told_ = now;
    return changed;
}

void MprisService::changed() {
    if (busName_.isEmpty()) return;
    const QVariantMap changed = changedSinceTold();
    if (changed.isEmpty()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    bus_.send(signal);
}

void MprisService::seeked(qint64 ms) {
    if (busName_.isEmpty()) return;
    emit findChild<PlayerAdaptor*>()->Seeked(ms * kUsPerMs);
}

// ---- requests -----------------------------------------------------------------------------

namespace {
void pressIfEnabled(PlayerControls& c, Button b) {
    if (c.isEnabled(b)) c.press(b);
}
}  // namespace

bool MprisService::idleInPlayingSet() const {
    // While a list is built only ■ is enabled, and it calls the build off: that is not this.
    return controls_.status() == PlayerControls::Status::Stopped && controls_.isEnabled(Button::Stop) &&
           controls_.isEnabled(Button::Pause);
}

// Starts, or resumes when paused; after a list has run out, a new list from the marks.
void MprisService::play() {
    if (idleInPlayingSet()) controls_.press(Button::Stop);
    pressIfEnabled(controls_, Button::Play);
}

// Only what is heard pauses: ❚❚ after the end of a list would pause nothing.
void MprisService::pause() {
    if (controls_.status() == PlayerControls::Status::Playing) pressIfEnabled(controls_, Button::Pause);
}

void MprisService::playPause() {
    if (controls_.status() == PlayerControls::Status::Playing)
        pause();
    else
        play();
}

void MprisService::stop() { pressIfEnabled(controls_, Button::Stop); }

void MprisService::next() {
    if (canGoNext()) controls_.press(Button::Next);
}

void MprisService::previous() {
    if (canGoPrevious()) controls_.press(Button::Previous);
}

void MprisService::setLoopStatus(const QString& status) {
    // No loop of the whole list: "Playlist" is not taken.
    if (status != QLatin1String("Track") && status != QLatin1String("None")) return;
    if (controls_.isEnabled(PlayerControls::Box::Repeat))
        controls_.setChecked(PlayerControls::Box::Repeat, status == QLatin1String("Track"));
}

void MprisService::setShuffle(bool on) {
    if (controls_.isEnabled(PlayerControls::Box::Shuffle)) controls_.setChecked(PlayerControls::Box::Shuffle, on);
}

void MprisService::raise() { controls_.raise(); }

void MprisService::seekBy(qint64 offsetUs) {
    if (!controls_.canSeek()) return;
    const qint64 target = std::max<qint64>(0, controls_.positionMs() + offsetUs / kUsPerMs);
    if (target > controls_.track().lengthMs) {
        next();  // past the end: on to the next track, as the end of the track would
        return;
    }
    controls_.seek(target);
}

void MprisService::setPosition(const QString& trackId, qint64 positionUs) {
    const PlayerControls::Track t = controls_.track();
    if (!controls_.canSeek() || t.path.isEmpty() || trackId != trackPath(t)) return;  // a stale request
    if (positionUs < 0 || positionUs / kUsPerMs > t.lengthMs) return;
    controls_.seek(positionUs / kUsPerMs);
}

// ---- properties ---------------------------------------------------------------------------

QString MprisService::playbackStatus() const {
    switch (controls_.status()) {
        case PlayerControls::Status::Playing:
            return QStringLiteral("Playing");
        case PlayerControls::Status::Paused:
            return QStringLiteral("Paused");
        case PlayerControls::Status::Stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

QString MprisService::trackPath(const PlayerControls::Track& track) {
    if (track.path.isEmpty()) return kNoTrack;
    return QStringLiteral("/io/github/melova/track/%1").arg(track.id);
}

QVariantMap MprisService::metadata() const {
    const PlayerControls::Track t = controls_.track();
    QVariantMap m{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPath(t)))}};
    if (t.path.isEmpty()) return m;
    m.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(t.path).toString(QUrl::FullyEncoded));
    m.insert(QStringLiteral("xesam:title"), QFileInfo(t.path).fileName());
    m.insert(QStringLiteral("mpris:length"), t.lengthMs * kUsPerMs);
    return m;
}

qint64 MprisService::positionUs() const { return controls_.positionMs() * kUsPerMs; }

bool MprisService::canGoNext() const { return controls_.isEnabled(Button::Next) && controls_.wouldStart(Button::Next); }

bool MprisService::canGoPrevious() const {
    return controls_.isEnabled(Button::Previous) && controls_.wouldStart(Button::Previous);
}

// The play and pause buttons make one play/pause control: while it plays, play is a
// no-op that clients may still offer; while paused, the play button resumes; with nothing
// heard in the playing set, play is ■ then ▶.
bool MprisService::canPlay() const {
    using S = PlayerControls::Status;
    return controls_.isEnabled(Button::Play) || idleInPlayingSet() ||
           (controls_.status() == S::Playing && controls_.isEnabled(Button::Pause));
}

bool MprisService::canPause() const {
    using S = PlayerControls::Status;
    return (controls_.status() == S::Playing && controls_.isEnabled(Button::Pause)) ||
           (controls_.status() == S::Paused && controls_.isEnabled(Button::Play));
}

QString MprisService::loopStatus() const {
    return controls_.isChecked(PlayerControls::Box::Repeat) ? QStringLiteral("Track") : QStringLiteral("None");
}

bool MprisService::shuffle() const { return controls_.isChecked(PlayerControls::Box::Shuffle); }

bool MprisService::canSeek() const { return controls_.canSeek(); }

}  // namespace desktop

#include "mpris.moc"
