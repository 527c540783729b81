// The fatal-signal handlers, for every kind of local screen: an interrupt, a termination, a
// hang-up or a crash puts the screen back before the program ends as the signal would end it.
#include "platform/pc/fatal_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/pc/local.h"

namespace pc::local {
namespace {

const pthread_t mainThread = pthread_self();

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How long the exit hooks may take after a fatal signal. They run in the signal handler, so
// a hook can wait for ever on a lock that the interrupted code holds (the timer's, the sound
// device's, the allocator's); the program then ends all the same, the terminal given back
// first.
constexpr unsigned kExitHooksSeconds = 3;
volatile sig_atomic_t fatalSignal = 0;

void OnExitHooksStuck(int) {
  _exit(128 + fatalSignal);
}

// Lets sig through in this thread, whatever the handler's mask or the interrupted code blocked.
void Unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void OnFatalSignal(int sig) {
  // Only the main thread runs the exit path; the timer thread passes the signal on.
  if (!pthread_equal(pthread_self(), mainThread)) {
    pthread_kill(mainThread, sig);
    return;
  }
  if (sig == SIGHUP && local::RecordHangUp()) return;  // the program's next wait ends it
  static volatile sig_atomic_t ending = 0;
  if (ending) _exit(128 + sig);
  ending = 1;
  local::CloseTerminal();  // first, and async-signal-safe: the terminal comes back whatever
  fatalSignal = sig;
  signal(SIGALRM, OnExitHooksStuck);
  Unblock(SIGALRM);
  alarm(kExitHooksSeconds);
  local::RunExitHooks();  // follows
  signal(sig, SIG_DFL);
  Unblock(sig);
  raise(sig);
  _exit(128 + sig);
}

// A crash gives the terminal back too, and then ends as it would have.
void OnCrashSignal(int sig) {
  local::CloseTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int InstallFatalSignalHandlers() {
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = OnCrashSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER | SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;  // kept ignored
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kFatalSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
  return std::atexit(local::RunExitHooks);
}

}  // namespace pc::local
