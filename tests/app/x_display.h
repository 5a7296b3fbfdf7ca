#pragma once
// A private X server (Xvfb) for the tests that need what only a real window system does:
// windows destroyed by another client, window properties a window manager reads. The program
// runs on it in a child process (ProgramChild with env()); the test looks at it with the
// X tools (xwininfo, xprop, xdotool), and skips with the reason where they are missing.
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>

#include "support/wait.h"

class XDisplay {
public:
    explicit XDisplay(const QSize& screen = {1280, 800}) {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
            why_ = "Xvfb is not installed (apt-get install xvfb)";
            return;
        }
        // -displayfd: the server picks a free display and says which on its output.
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                               QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        QByteArray out;
        waitUntil([&] {
            out += server_.readAllStandardOutput();
            return out.contains('\n') || server_.state() == QProcess::NotRunning;
        });
        if (!out.contains('\n')) {
            why_ = "Xvfb did not start: " + QString::fromLocal8Bit(server_.readAllStandardError());
            return;
        }
        name_ = ":" + QString::fromLatin1(out.trimmed());
    }
    ~XDisplay() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(10000)) server_.kill();
        server_.waitForFinished(10000);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return !name_.isEmpty(); }
    QString why() const { return why_; }
    QString name() const { return name_; }

    // What the program needs to run on this display.
    QProcessEnvironment env() const {
        QProcessEnvironment e;
        e.insert("DISPLAY", name_);
        e.insert("QT_QPA_PLATFORM", "xcb");
        // Nor the desktop's session bus (the toolkit's accessibility bridge would look for it).
        e.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        return e;
    }

    // An X tool run against this display; its output, or an empty text when it failed.
    QString run(const QString& program, const QStringList& args, int* code = nullptr) const {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(env());
        // The tools print window titles in the locale's encoding, read here as UTF-8: without a
        // UTF-8 locale (LANG unset) xwininfo prints a Japanese title as an escape.
        e.insert("LC_ALL", "C.UTF-8");
        p.setProcessEnvironment(e);
        p.start(program, args);
        p.waitForFinished(20000);
        if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static bool have(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

    // The top-level windows of the display that carry a title, as xwininfo lists them.
    struct Window {
        QString id;  // 0x...
        QString title;
        QRect geometry;  // on the screen
    };
    QList<Window> windows() const {
        QList<Window> found;
        const QStringList lines = run("xwininfo", {"-root", "-children"}).split('\n');
        for (const QString& line : lines) {
            // 0x200007 "Title": ("melova_child" "melova_child")  465x329+0+0  +0+0
            const QString l = line.trimmed();
            const int q1 = l.indexOf('"');
            const int q2 = l.indexOf(QStringLiteral("\":"), q1 + 1);
            if (!l.startsWith("0x") || q1 < 0 || q2 < 0) continue;
            const QStringList tail = l.mid(q2).split(' ', Qt::SkipEmptyParts);
            if (tail.size() < 2) continue;
            const QString size = tail[tail.size() - 2];  // 465x329+0+0
            const QStringList wh = size.section('+', 0, 0).split('x');
            const QStringList at = size.split('+');
            if (wh.size() != 2 || at.size() != 3) continue;
            found.append({l.section(' ', 0, 0), l.mid(q1 + 1, q2 - q1 - 1),
                          QRect(at[1].toInt(), at[2].toInt(), wh[0].toInt(), wh[1].toInt())});
        }
        return found;
    }

private:
    QProcess server_;
    QString name_;
    QString why_;
};
