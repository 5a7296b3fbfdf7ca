#pragma once
#include <QString>

namespace audio {

// Whether nothing can be listening where the PipeWire client library would connect for `remote`
// (empty: the library's own default). A quick local look at the socket, so that where no PipeWire
// runs, the library's context and modules are never loaded (about 2.4 MB resident). False where it
// cannot tell: the library then tries for itself.
bool pipeWireSurelyAbsent(const QString& remote);
// Where that socket lies, as a local path; empty where it cannot tell.
QByteArray pipeWireSocketPath(const QString& remote);

}  // namespace audio
