// zarnintro: the group's VGA intro.
#include "console/console.h"
#include "intro/intro.h"
#include "platform/pc/pc.h"

int main() {
  // Run from a log or a pipe, the start-up line goes there as text.
  pc::UsePlainTextWhenNotTerminal();
  console::InitConsole();
  intro::RunIntro();
}
