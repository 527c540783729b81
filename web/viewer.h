// One node opened in a page: the page takes the door's sysop seat over its attach socket,
// as zarnad-sysop does. The door's screen comes as the bytes that draw it on an xterm-like
// terminal (the page's widget: CP437 glyphs, the VGA's colours); the page's keys go to the
// door decoded as the PC's; a program the door runs for the sysop gets a pseudo terminal
// whose bytes pass to and from the page. It waits in no loop of its own: the server calls
// TakeDoor and TakeLent when Fd and LentFd are readable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/keys.h"
#include "platform/pc/pc.h"
#include "platform/pc/presenter.h"

namespace web {

class Viewer {
 public:
  class Events {
   public:
    virtual ~Events() = default;
    virtual void Terminal(std::string_view bytes) = 0;
    // The seat is the page's, with the door's screen size.
    virtual void Attached(int rows) = 0;
    // The end: refused, the door ended, detached (the viewer is done).
    virtual void Ended(const std::string& why) = 0;
  };

  explicit Viewer(Events& events) : events_(events) {}
  ~Viewer();  // detaches
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Connects to the door at path (a door of this user only) and asks for the seat.
  bool Open(const std::string& path, std::string* error);
  int Fd() const { return socket_; }
  int LentFd() const { return master_ >= 0 ? master_ : -1; }
  // Counts the lends, so that a watcher of LentFd can tell a new one from the last.
  unsigned Lends() const { return lends_; }
  // Still waiting for the door to answer (the server gives up after a moment: GiveUp).
  bool Answered() const { return state_ == State::kAttached || state_ == State::kEnded; }
  bool Done() const { return state_ == State::kEnded; }
  void GiveUp();

  void TakeDoor();
  void TakeLent();
  // What the page's terminal widget sends for the keys typed in it; Ctrl-] detaches.
  void Typed(std::string_view data);
  // One PC key (the page's buttons: Alt-C chat, Alt-H hang-up, Alt-J shell).
  void Press(uint8_t ascii, uint8_t scan);
  void Detach();

 private:
  enum class State { kGreeting, kAsking, kAttached, kEnded };
  void End(const std::string& why);
  void Screen(const std::string& message);
  void Lend();
  void Back();
  void SendKeys();

  Events& events_;
  State state_ = State::kGreeting;
  int socket_ = -1;
  // The pseudo terminal lent for a program of the door's; -2 once that program has let go
  // of it, until the door is back.
  int master_ = -1;
  unsigned lends_ = 0;
  pc::KeyDecoder decoder_;
  std::string keys_;  // kKeys pairs the door has not taken yet
  pc::Presenter presenter_;
  // This page's copy of the door's screen (the video memory is the presenter's only while
  // this viewer draws).
  int columns_ = 80, rows_ = 25, cursorColumn_ = 0, cursorRow_ = 0;
  uint16_t cursorType_ = 0x0607;
  std::vector<pc::Cell> cells_ = std::vector<pc::Cell>(80 * 25);
};

}  // namespace web
