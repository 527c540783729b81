// For tests: the end of the program (pc::Terminate) as an exception, so that a test can
// see the exit code and go on (pc::SetTerminateHandlerForTest(ThrowOnTerminate)).
#pragma once

namespace pc::test {

struct ProgramEnded {
  int code;
};

[[noreturn]] inline void ThrowOnTerminate(int code) {
  throw ProgramEnded{code};
}

// Runs body and gives the exit code it ended the program with (-1 when it returned).
template <typename F>
int ExitCodeOf(F body) {
  try {
    body();
  } catch (const ProgramEnded& e) {
    return e.code;
  }
  return -1;
}

}  // namespace pc::test
