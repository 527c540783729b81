// The handlers of the signals that end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and of
// the crashes (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL). A signal that is not at its default
// (ignored, or handled by someone else) is left as it is. Only platform/pc uses this header.
#pragma once

namespace pc::local {

// Installs the handlers and the exit hooks at exit (std::atexit's result). Called once,
// before main, from a file that every program links: the ending signal first gives the
// terminal back (async-signal-safe), then runs the exit hooks; SIGHUP with a hang-up handler
// set is only recorded; a crash gives the terminal back and ends as it would have.
int InstallFatalSignalHandlers();

}  // namespace pc::local
