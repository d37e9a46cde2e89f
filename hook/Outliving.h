// Two small pieces of code placed outside the library's own mapping, so they stay valid after
// the library has left the process: the end of a thread that drops the last reference on the
// library, and the flag that tells a library destructor that the process is ending.
#pragma once

namespace glint {

// Takes a reference on this library (it stays loaded while the caller holds it); nullptr
// when that fails.
void* HoldLibrary();

// Ends the calling (detached) thread after releasing the reference from HoldLibrary, without
// returning into the library: the release may unload it. The thread's stack is not reused
// (the thread's end bypasses the thread library's clean-up of its own stack).
[[noreturn]] void ReleaseLibraryAndExitThread(void* handle);

// From now on ProcessEnding() turns true once exit() runs (call after the library's own
// static objects exist, so the flag is set before their destructors run at exit).
void WatchProcessEnd();
// True while exit() runs the process's exit handlers.
bool ProcessEnding();

}  // namespace glint
