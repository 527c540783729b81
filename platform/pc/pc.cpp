// The PC stand-in's machine state: video memory, cursor, keyboard buffer, speaker state,
// waiting and the exit path. The sysop's terminal itself is in terminal_screen.cpp.
#include "platform/pc/pc.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/pc/local.h"
#include "platform/pc/posix.h"
#include "platform/pc/retrace.h"
#include "platform/pc/timer.h"

namespace pc {
namespace {

// ---- Video ----
int columns = 80;
int rows = 25;
std::vector<Cell>& Video() {
  static auto* cells = new std::vector<Cell>(80 * 50);
  return *cells;
}
int cursorColumn = 0;
int cursorRow = 0;
uint16_t cursorType = 0x0607;
bool blinkShowsBright = false;

// ---- Keyboard ----
// The BIOS buffer holds 15 keys; a larger one loses nothing when a terminal pastes text.
constexpr size_t kKeyBufferSize = 256;
std::mutex keyMutex;
std::deque<uint16_t>& Keys() {
  static auto* keys = new std::deque<uint16_t>;
  return *keys;
}
int keyEvent = -1;  // eventfd: a key pushed by another thread wakes a wait

int KeyEvent() {
  static std::once_flag once;
  std::call_once(once, [] { keyEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
  return keyEvent;
}

bool BufferHasKey() {
  std::lock_guard<std::mutex> guard(keyMutex);
  return !Keys().empty();
}

// ---- Speaker ----
bool speakerOn = false;

// ---- Hooks and descriptors ----
std::vector<Hook>& BeforeWaitHooks() {
  static auto* hooks = new std::vector<Hook>;
  return *hooks;
}
std::vector<Hook>& ExitHooks() {
  static auto* hooks = new std::vector<Hook>;
  return *hooks;
}
struct WaitDescriptor {
  int fd;
  int recheckMs;  // -1: its events wake the poll
};
std::vector<WaitDescriptor>& WaitDescriptors() {
  static auto* fds = new std::vector<WaitDescriptor>;
  return *fds;
}
bool inBeforeWaitHooks = false;
// Counts wait descriptors taken out: one that goes while a wait runs its hooks (a line lost
// while its output was flushed) ends that wait, so its owner can look at what happened.
uint64_t waitDescriptorsRemoved = 0;
TerminateHandler terminateHandler = nullptr;

// ---- Looking without waiting ----
// A look at a descriptor (a poll with no timeout) stays good this long: a look right after
// a wait that watched it to its end, or the next look of a program that looks in a loop,
// would find what it found.
constexpr uint64_t kJustNowNs = 1000000;

// The descriptors the last sleep watched to its end with nothing coming, and that end.
uint64_t quietAtNs = 0;
std::vector<int>& QuietFds() {
  static auto* fds = new std::vector<int>;
  return *fds;
}
uint64_t localLookNs = 0;  // the last look at the sysop's keyboard (a poll, or such a sleep)
uint64_t localDrawNs = 0;  // the last draw of the sysop's screen

void LookAtLocalKeys() {
  local::PollKeys();
  localLookNs = MonotonicNs();
}

// The hang-up handler and a SIGHUP waiting for it (set by the signal handler).
Hook volatile hangUpHandler = nullptr;
volatile sig_atomic_t hangUpPending = 0;

// Runs the hang-up handler for a recorded SIGHUP; a wait on the way out does not run it
// again.
void TakeHangUp() {
  static bool inHandler = false;
  if (!hangUpPending || inHandler || !hangUpHandler) return;
  hangUpPending = 0;
  inHandler = true;
  struct Done {
    ~Done() { inHandler = false; }  // a test's handler ends the program by throwing
  } done;
  hangUpHandler();
}

// The before-wait hooks, with or without the sysop's screen drawn.
void RunHooks(bool drawLocal) {
  if (inBeforeWaitHooks) return;  // a hook that waits does not run the hooks again
  inBeforeWaitHooks = true;
  // By index: a hook may add hooks.
  for (size_t i = 0; i < BeforeWaitHooks().size(); ++i) BeforeWaitHooks()[i]();
  local::FlushPlainText();
  if (drawLocal) {
    local::Refresh();
    localDrawNs = MonotonicNs();
  }
  inBeforeWaitHooks = false;
}

}  // namespace

// ---- Video ------------------------------------------------------------------------------

void SetVideoSize(int newColumns, int newRows) {
  columns = newColumns == 40 ? 40 : 80;
  rows = newRows == 43 || newRows == 50 ? newRows : 25;
  std::fill(Video().begin(), Video().end(), Cell{});
  cursorColumn = std::min(cursorColumn, columns - 1);
  cursorRow = std::min(cursorRow, rows - 1);
}

int VideoColumns() {
  return columns;
}
int VideoRows() {
  return rows;
}

Cell& VideoCell(int column, int row) {
  if (column < 0 || column >= columns || row < 0 || row >= rows) std::abort();
  return Video()[static_cast<size_t>(row * columns + column)];
}

Cell* VideoRow(int row) {
  return &VideoCell(0, row);
}

void SetBlinkShowsBrightBackground(bool on) {
  blinkShowsBright = on;
}
bool BlinkShowsBrightBackground() {
  return blinkShowsBright;
}

void SetCursorPosition(int column, int row) {
  cursorColumn = std::clamp(column, 0, columns - 1);
  cursorRow = std::clamp(row, 0, rows - 1);
}

int CursorColumn() {
  return cursorColumn;
}
int CursorRow() {
  return cursorRow;
}
void SetCursorType(uint16_t cx) {
  cursorType = cx;
}
uint16_t CursorType() {
  return cursorType;
}

bool CursorVisible() {
  const unsigned start = cursorType >> 8;
  const unsigned end = cursorType & 0x1F;
  return (start & 0x20) == 0 && (start & 0x1F) <= end;
}

// ---- Keyboard ---------------------------------------------------------------------------

void PushKey(uint8_t ascii, uint8_t scan) {
  {
    std::lock_guard<std::mutex> guard(keyMutex);
    if (Keys().size() >= kKeyBufferSize) return;  // full, as the BIOS drops it
    Keys().push_back(static_cast<uint16_t>(scan << 8 | ascii));
  }
  const int fd = KeyEvent();
  if (fd >= 0) {
    const uint64_t one = 1;
    ssize_t ignored = write(fd, &one, sizeof one);
    (void)ignored;
  }
}

bool KeyAvailable() {
  // A program that looks for keys without waiting, in a loop maybe (through a caller's
  // flood of bytes), draws the sysop's screen at most once a frame and reads their keyboard
  // at most once a millisecond, a sleep that watched it counting as a read; a lone ESC
  // that becomes the Escape key in time is looked at always. A wait draws and reads at
  // once. The test clock sees every look do both.
  const uint64_t now = MonotonicNs();
  const bool every = VirtualClockInUse();
  RunHooks(every || now - localDrawNs >= kFrameNanoseconds);
  if (every || now - localLookNs >= kJustNowNs || local::PendingKeyTimeoutMs() >= 0)
    LookAtLocalKeys();
  return BufferHasKey();
}

uint16_t PopKey() {
  std::lock_guard<std::mutex> guard(keyMutex);
  if (Keys().empty()) return 0;
  const uint16_t key = Keys().front();
  Keys().pop_front();
  return key;
}

bool assumeLocalKeyboard = false;

bool HasLocalKeyboard() {
  return assumeLocalKeyboard || local::Present();
}

void AssumeLocalKeyboardForTest(bool assume) {
  assumeLocalKeyboard = assume;
}

void ClearKeyBufferForTest() {
  local::DropKeys();
}

void local::DropKeys() {
  std::lock_guard<std::mutex> guard(keyMutex);
  Keys().clear();
}

// ---- Speaker ----------------------------------------------------------------------------

void SpeakerOn(unsigned hz) {
  if (hz == 0) {
    SpeakerOff();
    return;
  }
  if (local::SpeakerDevicePresent()) {
    local::SpeakerDeviceTone(hz);
  } else if (!speakerOn) {
    local::Bell();  // one bell per tone, however often the pitch changes
  }
  speakerOn = true;
}

void SpeakerOff() {
  if (speakerOn && local::SpeakerDevicePresent()) local::SpeakerDeviceTone(0);
  speakerOn = false;
}

void Beep() {
  if (local::SpeakerDevicePresent() && !speakerOn) {
    local::SpeakerDeviceTone(896);
    Sleep(120);
    local::SpeakerDeviceTone(0);
  } else if (!speakerOn) {
    local::Bell();
  }
}

// ---- Time and waiting -------------------------------------------------------------------

void AddBeforeWaitHook(Hook hook) {
  auto& hooks = BeforeWaitHooks();
  if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void RunBeforeWaitHooks() {
  RunHooks(true);
}

void AddWaitDescriptor(int fd, int recheckMs) {
  if (fd < 0) return;
  auto& fds = WaitDescriptors();
  std::erase_if(fds, [fd](const WaitDescriptor& w) { return w.fd == fd; });  // a new recheck
  fds.push_back({fd, recheckMs});
}

void RemoveWaitDescriptor(int fd) {
  auto& fds = WaitDescriptors();
  if (std::erase_if(fds, [fd](const WaitDescriptor& w) { return w.fd == fd; }) > 0)
    ++waitDescriptorsRemoved;
}

void Sleep(unsigned ms) {
  RunBeforeWaitHooks();
  SleepUntilWatching(ClockNanoseconds() + uint64_t{ms} * 1000000);
}

void SleepUntilWatching(uint64_t due) {
  TakeHangUp();
  if (VirtualClockInUse()) {
    SleepUntil(due);
    TakeHangUp();
    return;
  }
  // The sysop's keyboard first, then the wait descriptors. One that has input (or has hung
  // up) is left out for the rest of the sleep, and its owner finds it at its next look.
  static auto* fds = new std::vector<pollfd>;
  static auto* localFds = new std::vector<int>;
  fds->clear();
  localFds->clear();
  local::WaitDescriptors(*localFds);
  for (int fd : *localFds) fds->push_back({fd, POLLIN, 0});
  for (const WaitDescriptor& w : WaitDescriptors()) fds->push_back({w.fd, POLLIN, 0});
  for (;;) {
    const uint64_t now = ClockNanoseconds();
    if (now >= due) break;
    const timespec left{static_cast<time_t>((due - now) / 1000000000),
                        static_cast<long>((due - now) % 1000000000)};
    const int n = ppoll(fds->data(), fds->size(), &left, nullptr);
    if (n < 0 && errno != EINTR) {
      SleepUntil(due);  // nothing can be watched: a plain sleep, and nothing known
      TakeHangUp();
      return;
    }
    TakeHangUp();
    for (pollfd& p : *fds)
      if (p.revents) p.fd = -1;  // poll passes over a negative descriptor
  }
  quietAtNs = MonotonicNs();
  QuietFds().clear();
  bool localQuiet = true;
  for (size_t i = 0; i < fds->size(); ++i) {
    if ((*fds)[i].fd >= 0) QuietFds().push_back((*fds)[i].fd);
    if (i < localFds->size() && (*fds)[i].fd < 0) localQuiet = false;
  }
  if (localQuiet) localLookNs = quietAtNs;
}

bool WatchedQuietJustNow(int fd) {
  if (MonotonicNs() - quietAtNs >= kJustNowNs) return false;
  const std::vector<int>& quiet = QuietFds();
  return std::find(quiet.begin(), quiet.end(), fd) != quiet.end();
}

void WaitForInput(int timeoutMs) {
  TakeHangUp();
  const uint64_t removedBefore = waitDescriptorsRemoved;
  RunBeforeWaitHooks();
  LookAtLocalKeys();
  if (BufferHasKey() || waitDescriptorsRemoved != removedBefore) return;

  std::vector<pollfd> fds;
  const int event = KeyEvent();
  if (event >= 0) fds.push_back({event, POLLIN, 0});
  std::vector<int> localFds;
  local::WaitDescriptors(localFds);
  for (int fd : localFds) fds.push_back({fd, POLLIN, 0});
  int timeout = timeoutMs < 0 ? -1 : timeoutMs;
  for (const WaitDescriptor& w : WaitDescriptors()) {
    fds.push_back({w.fd, POLLIN, 0});
    if (w.recheckMs >= 0 && (timeout < 0 || w.recheckMs < timeout)) timeout = w.recheckMs;
  }
  const int pending = local::PendingKeyTimeoutMs();
  if (pending >= 0 && (timeout < 0 || pending < timeout)) timeout = pending;

  if (VirtualClockInUse() && timeout >= 0) {
    // The test clock: nothing real to wait for beyond what is ready now.
    if (poll(fds.data(), fds.size(), 0) == 0) AdvanceVirtualClock(uint64_t(timeout) * 1000000);
  } else {
    const uint64_t start = Milliseconds();
    for (;;) {
      int left = timeout;
      if (timeout >= 0) {
        const uint64_t spent = Milliseconds() - start;
        left = spent >= uint64_t(timeout) ? 0 : timeout - static_cast<int>(spent);
      }
      const int n = poll(fds.data(), fds.size(), left);
      if (n >= 0 || errno != EINTR || local::RedrawPending() || hangUpPending) break;
    }
  }
  TakeHangUp();
  if (event >= 0) {
    uint64_t count;
    ssize_t ignored = read(event, &count, sizeof count);
    (void)ignored;
  }
  LookAtLocalKeys();
}

uint64_t Milliseconds() {
  return ClockNanoseconds() / 1000000;
}

// ---- Ending -----------------------------------------------------------------------------

void SetHangUpHandler(Hook handler) {
  hangUpHandler = handler;
}

namespace local {
bool RecordHangUp() {
  if (!hangUpHandler) return false;
  hangUpPending = 1;
  return true;
}
}  // namespace local

void AddExitHook(Hook hook) {
  auto& hooks = ExitHooks();
  if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

namespace local {
// Runs the exit hooks once, last added first, then puts the terminal back.
void RunExitHooks() {
  static bool ran = false;
  if (ran) return;
  ran = true;
  auto& hooks = ExitHooks();
  while (!hooks.empty()) {
    const Hook hook = hooks.back();
    hooks.pop_back();
    hook();
  }
  SpeakerOff();
  EndPlainText();
  RefreshIfShown();
  CloseTerminalLeavingLastScreen();
}
}  // namespace local

void Terminate(int exitCode) {
  if (terminateHandler) {
    terminateHandler(exitCode);
    std::abort();  // the handler must not return
  }
  local::RunExitHooks();
  std::exit(exitCode);
}

void SetTerminateHandlerForTest(TerminateHandler handler) {
  terminateHandler = handler;
}

}  // namespace pc
