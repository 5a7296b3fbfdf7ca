#include "app/startup_password.h"

#include "library/cipher.h"
#include "library/password.h"

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

namespace {
constexpr const char* kSetting = "MELOVA_DB_PASSWORD";
}  // namespace

PasswordForKeying::PasswordForKeying() {
    // Qt's own read, which the environment's changes by Qt on the window thread wait for; the
    // copy it makes is this object's, wiped with it.
    bytes_ = qgetenv(kSetting);
    if (!bytes_.isEmpty()) {
        source_ = Source::setting;
        return;
    }
    source_ = qEnvironmentVariableIsSet(kSetting) ? Source::empty : Source::unset;
    bytes_ = library::passwordBytes(library::passwordSetting());  // the shipped default, public anyway
}

PasswordForKeying::~PasswordForKeying() { library::cipher::wipe(bytes_); }

QString PasswordForKeying::tried() const {
    switch (source_) {
        case Source::setting:
            return QStringLiteral("MELOVA_DB_PASSWORD に設定されたパスワードで開こうとしました。");
        case Source::empty:
            return QStringLiteral("MELOVA_DB_PASSWORD が空のため、既定のパスワードで開こうとしました。");
        case Source::unset:
            break;
    }
    return QStringLiteral("MELOVA_DB_PASSWORD が設定されていないため、既定のパスワードで開こうとしました。");
}

void keepSecretsOutOfCoreDumps() {
#ifdef Q_OS_LINUX
    // Not PR_SET_DUMPABLE: that would also close /proc/<pid> to the user's own tools.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#endif
}
