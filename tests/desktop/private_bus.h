#pragma once
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <iostream>

#include "support/wait.h"

// A session bus of the test's own (dbus-daemon --session), gone when the object goes.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(30000)) return;
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(30000)) {
        }
        address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(30000);
    }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// playerctl against the bus at address, as a desktop would use it; its standard output,
// trimmed, and what it said on standard error goes to the test's log. The event loop runs
// meanwhile, so that a service in the test answers.
inline QString playerctlOn(const QString& address, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    p.setProcessEnvironment(env);
    p.start("playerctl", QStringList{"--player=melova"} + args);
    EXPECT_TRUE(p.waitForStarted(30000)) << "playerctl: " << qPrintable(p.errorString());
    EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
    if (exitCode) *exitCode = p.exitCode();
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    if (!err.isEmpty()) std::cerr << "playerctl " << args.join(' ').toStdString() << ": " << err.toStdString() << "\n";
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}
