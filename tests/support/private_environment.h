#pragma once
#include <QProcessEnvironment>
#include <QTemporaryDir>

// The environment for a program a test starts: this process's, with a home, data, settings and
// runtime folder of its own inside home, on Qt's offscreen platform, so that nothing of the
// user's is read or written.
QProcessEnvironment privateEnvironment(const QTemporaryDir& home);
