// The adapter's command line: the drop file's path and the options that name the caller's
// line, for hosts that give it as arguments (their environment settings are not expanded).
#pragma once

#include <string>
#include <vector>

namespace door32 {

struct Options {
  std::string dropFile;
  std::string connect;  // --connect [ADDRESS:]PORT: a loopback port the host opened
  long socket = -1;     // --socket N: the caller's socket, handed over as descriptor N
  bool telnet = false;  // --telnet: the caller's bytes are raw telnet
  std::string serial;   // --serial DEVICE: the device of a serial caller
  bool help = false;
  bool version = false;
};

// The one line of usage, for --help and after a bad command line.
extern const char kUsage[];

// Reads the arguments after the program's name ("--connect 5123" and "--connect=5123"
// alike). False with the reason when they are not a command line of the adapter.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

// What names the caller's line besides the drop file: the host's environment (ZARN_COM1,
// ZARN_TELNET=1, ZARN_SERIAL), or the options.
struct LineSettings {
  std::string com1;     // the line itself, as the door takes it (ZARN_COM1)
  long socket = -1;     // the caller's descriptor, whatever the drop file says
  bool telnet = false;  // a socket or standard input and output carries raw telnet
  std::string serial;   // the device of a serial caller
};

// The options win over the environment: with --connect, --socket or --serial the line's
// environment is not looked at at all; otherwise --telnet or ZARN_TELNET=1 says raw telnet
// (a ZARN_COM1 the host set is taken as it stands).
LineSettings ChooseSettings(const Options& options, const LineSettings& environment);

}  // namespace door32
