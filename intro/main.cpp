// zarnintro: the group's VGA intro.
#include "console/console.h"
#include "intro/intro.h"

int main() {
  console::InitConsole();
  intro::RunIntro();
}
