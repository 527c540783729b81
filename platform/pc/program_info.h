// What every program answers on its command line: --help and --version.
#pragma once

namespace pc {

// "program VERSION" on standard output.
void PrintVersion(const char* program);

// When the first argument is --help (usage on standard output) or --version, answers it and
// ends the program with exit code 0; any other arguments are left to the caller.
void AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* usage);

}  // namespace pc
