#include "door32/options.h"

#include "door32/number.h"
#include "platform/pc/cp437.h"

namespace door32 {

const char kUsage[] =
    "usage: zarnad-door32 [--connect [ADDRESS:]PORT | --socket N | --serial DEVICE] [--telnet] "
    "DROP-FILE (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF; run from the door's directory)";

namespace {

// [ADDRESS:]PORT with a port of 1 to 65535 (the door opens it; this only keeps a typing
// slip from reaching the door).
bool ConnectTarget(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == 0) return false;
  long port = 0;
  return Digits(colon == std::string::npos ? text : text.substr(colon + 1), &port) && port >= 1 &&
         port <= 65535;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  *options = {};
  int lineOptions = 0;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (endOfOptions || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!options->dropFile.empty()) {
        *error = "one drop file only: " + pc::ShownWithoutControlBytes(arg);
        return false;
      }
      options->dropFile = arg;
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    std::string value;
    bool inlineValue = false;
    if (size_t equals = arg.find('='); equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      inlineValue = true;
    }
    const bool takesValue = arg == "--connect" || arg == "--socket" || arg == "--serial";
    if (takesValue && !inlineValue) {
      if (i + 1 == args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      value = args[++i];
    } else if (!takesValue && inlineValue) {
      *error = arg + " takes no value";
      return false;
    }
    const std::string shown = pc::ShownWithoutControlBytes(value);
    if (arg == "--connect") {
      if (!ConnectTarget(value)) {
        *error = "--connect \"" + shown + "\" is not [ADDRESS:]PORT";
        return false;
      }
      options->connect = value;
    } else if (arg == "--socket") {
      if (!Digits(value, &options->socket)) {
        *error = "--socket \"" + shown + "\" is not a descriptor number";
        return false;
      }
    } else if (arg == "--serial") {
      if (value.empty() || value.front() != '/') {
        *error = "--serial \"" + shown + "\" is not a device path (such as /dev/ttyS0)";
        return false;
      }
      options->serial = value;
    } else if (arg == "--telnet") {
      options->telnet = true;
    } else if (arg == "--help") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else {
      *error = "unknown option " + pc::ShownWithoutControlBytes(arg);
      return false;
    }
    if (takesValue && ++lineOptions > 1) {
      *error = "--connect, --socket and --serial each name the line: give one";
      return false;
    }
  }
  if (options->dropFile.empty() && !options->help && !options->version) {
    *error = "no drop file";
    return false;
  }
  return true;
}

LineSettings ChooseSettings(const Options& options, const LineSettings& environment) {
  const std::string prefix = options.telnet ? "telnet:" : "";
  LineSettings chosen;
  chosen.telnet = options.telnet;
  if (!options.connect.empty()) {
    chosen.com1 = prefix + "connect:" + options.connect;
  } else if (options.socket >= 0) {
    chosen.socket = options.socket;
  } else if (!options.serial.empty()) {
    chosen.serial = options.serial;
  } else {
    chosen = environment;
    chosen.telnet = options.telnet || environment.telnet;
  }
  return chosen;
}

}  // namespace door32
