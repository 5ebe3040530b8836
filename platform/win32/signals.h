// Termination signals become close requests, taken by the message pump.
#ifndef AMBER_WIN32_SIGNALS_H
#define AMBER_WIN32_SIGNALS_H

namespace amber::win32 {

// True once for each SIGINT/SIGTERM that arrived since the last call.
bool TakeCloseSignal();
// Top-level windows alive: with none, a signal ends the process as usual.
void NoteWindowCount(int delta);

}  // namespace amber::win32

#endif
