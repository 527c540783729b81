/*
 * Animates the continue line in one of five styles until Enter comes. The caller places the cursor
 * first, since every style reads its starting column and row from the console. The frames go out
 * through the session's output calls, WaitRetraces paces them, and a Keys object polled in between
 * ends the loop. The last frame is left standing, so clearing the screen is up to the caller, as
 * ShowAdvert does.
 */
#include "door/prompts.h"

#include <random>
#include <string>

#include "console/console.h"
#include "door/menu.h"
#include "platform/pc/retrace.h"
#include "session/input.h"
#include "session/output.h"

namespace door {

const char kContinueText[] = "PRESS ENTER TO CONTINUE TO THE BBS LIST!";
static_assert(sizeof kContinueText - 1 == 40);

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;
constexpr uint32_t kBlanksPerUnit = 480;

// Style 2's pieces, by step: the dot moving right and moving left (CP437 254, 249, 250).
constexpr std::string_view kRightward[4] = {"\xFE   ", "\xF9\xFE  ", "\xFA\xF9\xFE ",
                                            " \xFA\xF9\xFE"};
// Four columns wide like the pieces above, so each step overwrites all of the one before and
// nothing needs erasing.
constexpr std::string_view kLeftward[4] = {"   \xFE", "  \xFE\xF9", " \xFE\xF9\xFA",
                                           "\xFE\xF9\xFA "};
// Style 3's spinner characters, by frame.
constexpr char kLeftSpinner[4] = {'-', '\\', '|', '/'};
constexpr char kRightSpinner[4] = {'-', '/', '|', '\\'};
// Style 5's line pieces (CP437 180, 195, 196).
constexpr std::string_view kLeftEnd = "\xB4";
constexpr std::string_view kRightEnd = "\xC3";
constexpr std::string_view kLine = "\xC4";

// The key state of one prompt: polled between frames until Enter has come. Keys after the
// Enter stay queued for the menu.
class Keys {
 public:
  // Takes at most one key per call and drops it if it is not Enter, so three other keys ahead of
  // an Enter cost three polls.
  void Poll() {
    if (!enter_ && session::KeyWaiting()) enter_ = session::TakeKey() == kEnter;
  }
  bool Enter() const { return enter_; }

 private:
  bool enter_ = false;
};

void Goto(int x, int y) {
  session::DoorGotoXY(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
}

void Colour(uint8_t fg) {
  session::DoorColor(fg, 0);
}

// t[k], 1-based; a space beyond the text.
uint8_t At(std::string_view text, int k) {
  return k >= 1 && k <= static_cast<int>(text.size()) ? static_cast<uint8_t>(text[k - 1]) : ' ';
}

// Style 4's three steps on letter i: two flashes backed over, then the letter's new colour.
void FlickerLetter(std::string_view text, int x0, int y0, int i, uint8_t first, uint8_t second,
                   uint8_t last) {
  Goto(x0 + i - 1, y0);
  Colour(first);
  session::SendChar(At(text, i));
  session::SendChar(kBackspace);
  WaitRetraces(2);
  Colour(second);
  session::SendChar(At(text, i));
  session::SendChar(kBackspace);
  WaitRetraces(3);
  Colour(last);
  session::SendChar(At(text, i));
  WaitRetraces(3);
}

}  // namespace

void WaitRetraces(uint16_t n) {
  pc::WaitHorizontalBlanks(kBlanksPerUnit * n);
}

// A highlight of six characters runs to and fro over the text, with pos as its first character.
// For 40 characters pos goes from 1 to 35, where the highlight ends on character 40, and then
// back. The text needs more than six characters; with six, both turning points would be position
// 1.
void PromptSweep(std::string_view text, uint8_t base, uint8_t outer, uint8_t middle,
                 uint8_t centre) {
  const int x0 = console::WhereX(), y0 = console::WhereY();
  const int length = static_cast<int>(text.size());
  int pos = 1;
  bool right = true;
  Goto(x0, y0);
  Colour(base);
  session::SendString(text);
  Keys keys;
  while (!keys.Enter()) {
    for (int i = 0; i <= 5; ++i) {
      Goto(x0 + pos - 1 + i, y0);
      if (i == 0 || i == 5) Colour(outer);
      if (i == 1 || i == 4) Colour(middle);
      // Step 3 has no test of its own and keeps this colour, which makes the centre two characters
      // wide.
      if (i == 2) Colour(centre);
      session::SendChar(At(text, pos + i));
      ParkCursor();
    }
    if (!right || pos > 1) {  // the character the highlight has just left
      const int k = right ? pos - 1 : pos + 6;
      Goto(x0 + k - 1, y0);
      Colour(base);
      session::SendChar(At(text, k));
      Colour(0);
      ParkCursor();
    }
    if (pos == length - 5) right = false;
    if (pos == 1) right = true;
    pos += right ? 1 : -1;
    WaitRetraces(1);
    keys.Poll();
  }
}

void PromptBrackets(std::string_view text, uint8_t textColour, uint8_t bracket, uint8_t dot) {
  // Makes room for the left pair. ShowAdvert starts at column 20, so x0 is 16, the text begins at
  // 22, and the insides begin at 17 and 63.
  const int x0 = console::WhereX() - 4, y0 = console::WhereY();
  const int length = static_cast<int>(text.size());
  Goto(x0, y0);
  Colour(bracket);
  session::SendString("[    ]");
  Colour(textColour);
  session::SendString(text);
  Colour(bracket);
  session::SendString("[    ]");
  Colour(dot);
  const int left = x0 + 1, right = x0 + length + 7;  // the insides of the two pairs
  bool inward = true;
  Keys keys;
  while (!keys.Enter()) {
    for (int s = 0; s < 4; ++s) {
      if (inward) {
        Goto(left, y0);
        session::SendString(kRightward[s]);
        ParkCursor();
        Goto(right, y0);
        session::SendString(kLeftward[s]);
        ParkCursor();
      } else {
        Goto(left, y0);
        session::SendString(kLeftward[s]);
        Goto(1, 2);
        Goto(right, y0);
        session::SendString(kRightward[s]);
        ParkCursor();
      }
      WaitRetraces(7);
    }
    inward = !inward;
    keys.Poll();
  }
}

void PromptSpinners(std::string_view text, uint8_t textColour, uint8_t outer, uint8_t middle,
                    uint8_t inner) {
  const int x0 = console::WhereX() - 5, y0 = console::WhereY();
  const int length = static_cast<int>(text.size());
  Goto(x0 + 4, y0);
  Colour(textColour);
  session::SendString(text);
  int frame = 0;
  Keys keys;
  while (!keys.Enter()) {
    Goto(x0, y0);
    for (uint8_t c : {outer, middle, inner}) {
      Colour(c);
      session::SendChar(static_cast<uint8_t>(kLeftSpinner[frame]));
    }
    Goto(x0 + length + 5, y0);
    // The colours run in the opposite order here, so that the outer one is farthest from the text
    // on both sides.
    for (uint8_t c : {inner, middle, outer}) {
      Colour(c);
      session::SendChar(static_cast<uint8_t>(kRightSpinner[frame]));
    }
    ParkCursor();
    Goto(1, 24);
    frame = (frame + 1) % 4;
    WaitRetraces(7);
    keys.Poll();
  }
}

// The text appears letter by letter in the rest colour and is then taken away the same way, with
// flash and glow swapped. Nothing draws it beforehand. Keys are polled after each letter, so Enter
// can leave the line half drawn.
void PromptFlicker(std::string_view text, uint8_t rest, uint8_t flash, uint8_t glow) {
  const int x0 = console::WhereX(), y0 = console::WhereY();
  const int length = static_cast<int>(text.size());
  Keys keys;
  while (!keys.Enter()) {
    for (int i = 1; i <= length && !keys.Enter(); ++i) {
      FlickerLetter(text, x0, y0, i, flash, glow, rest);
      keys.Poll();
    }
    if (keys.Enter()) break;
    for (int i = 1; i <= length && !keys.Enter(); ++i) {
      FlickerLetter(text, x0, y0, i, glow, flash, 0);  // black on black: the letter is gone
      keys.Poll();
    }
    keys.Poll();
  }
}

// Two line ends close over the text from both sides and then open it again. With 40 characters m
// is 20: the last closing step puts the ends at x0 + 20 and x0 + 21, over characters 20 and 21,
// and opening starts from there. The text needs an even length, so that the right half's columns,
// counted from length - m, match characters m + i.
void PromptZipper(std::string_view text, uint8_t line, uint8_t textColour) {
  console::HideCursor();
  const int x0 = console::WhereX(), y0 = console::WhereY();
  const int length = static_cast<int>(text.size());
  const int m = length / 2;
  Colour(textColour);
  session::SendChar(' ');
  session::SendString(text);  // t[k] stands at column x0 + k
  bool closing = true;
  Keys keys;
  while (!keys.Enter()) {
    for (int i = 1; i <= m && !keys.Enter(); ++i) {
      if (closing) {
        Goto(x0 + i - 1, y0);
        if (i > 1) {
          // Two pieces of line go to x0 + i - 2 and x0 + i - 1, which covers the earlier left end
          // in both cases: at x0 after step 1, at x0 + i - 1 after the later steps.
          session::SendChar(kBackspace);
          session::SendString(kLine);
        }
        Colour(line);
        if (i > 1) session::SendString(kLine);
        session::SendString(kLeftEnd);
        Goto(x0 + length - i + 2, y0);
        session::SendString(kLine);
        Goto(x0 + length - i + 1, y0);
        Colour(line);
        session::SendString(kRightEnd);
        if (i > 1) session::SendString(kLine);
      } else {
        Goto(x0 + m - i, y0);
        Colour(line);
        session::SendString(kLeftEnd);
        Colour(textColour);
        session::SendChar(At(text, m - i + 1));
        Goto(x0 + length - m + i, y0);
        Colour(textColour);
        session::SendChar(At(text, m + i));
        Colour(line);
        session::SendString(kRightEnd);
      }
      WaitRetraces(4);
      ParkCursor();
      keys.Poll();
    }
    closing = !closing;
  }
  console::ShowCursor();
}

// Both bounds are included, so the result is 1 to 5. The same seed repeats the same style, though
// another standard library's distribution may pick a different one.
uint8_t PickPromptStyle(uint32_t seed) {
  std::mt19937 random(seed);
  return static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 5)(random));
}

void RunContinuePrompt(uint8_t style) {
  switch (style) {
    case 1:
      PromptSweep(kContinueText, 8, 3, 11, 15);
      break;
    case 2:
      PromptBrackets(kContinueText, 3, 8, 15);
      break;
    case 3:
      PromptSpinners(kContinueText, 3, 3, 11, 15);
      break;
    case 4:
      PromptFlicker(kContinueText, 8, 15, 7);
      break;
    default:
      PromptZipper(kContinueText, 3, 7);
  }
}

}  // namespace door
