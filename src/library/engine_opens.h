#pragma once

namespace library {

// Makes the engine open its files as sidefile.h opens them: the journal, log and index beside a
// library file never through a link and only when they are own files or made by that open;
// nothing it opens can make it wait (a FIFO is refused). Process-wide, once: it replaces the
// `open` system call of the engine's unix VFSes, so it covers every connection of the process
// to any file. Whatever connects to a library file (the program, makedb) calls it first: it also
// makes the engine's process-wide settings, which only count before the engine starts.
// Any thread.
void guardEngineOpens();

}  // namespace library
