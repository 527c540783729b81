// zarnintro: the group's VGA intro.
#include "console/console.h"
#include "intro/intro.h"
#include "platform/pc/pc.h"
#include "platform/pc/program_info.h"

int main(int argc, char** argv) {
  pc::AnswerHelpOrVersion(argc, argv, "zarnintro",
                          "usage: zarnintro\n"
                          "  the VGA intro in a window: Escape ends it at once, any other key at "
                          "the end of a cycle.");
  // Run from a log or a pipe, the start-up line goes there as text.
  pc::UsePlainTextWhenNotTerminal();
  console::InitConsole();
  intro::RunIntro();
}
