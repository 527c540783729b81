// Command resolution for the launcher: a program name becomes a fully qualified file that
// DOS can load (found in the current directory or along PATH, or the command processor for
// batch files and an empty name), redirections are taken off the parameters, and the swap
// file gets a directory and a name. Every check runs through the DOS file layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launch {

// ---- ParseFileSpec ------------------------------------------------------------------------
// Flags of a non-negative result.
constexpr int kSpecWildcards = 0x0001;  // "?" or "*" in the name or extension
constexpr int kSpecExtension = 0x0002;
constexpr int kSpecName = 0x0004;
constexpr int kSpecDirectory = 0x0008;  // also set by dots or a matched directory
constexpr int kSpecDrive = 0x0010;
constexpr int kSpecFileMatched = 0x0020;  // an existing file (not a directory)
// Bits 8-14: attribute bits 0-6 of what matched, shifted up by 8.
constexpr int kSpecReadOnly = 0x0100;
constexpr int kSpecIsDirectory = 0x1000;  // also set when only a directory is named
// Errors.
constexpr int kSpecNoCurrentDirectory = -1;  // no such drive, or it is not ready
constexpr int kSpecNoDirectory = -2;
constexpr int kSpecBadDots = -3;
constexpr int kSpecBadDrive = -4;
constexpr int kSpecDirectoryTooLong = -5;
constexpr int kSpecCriticalError = -6;

// opts bit 0: a directory that matches the name is not taken as part of the path.
constexpr uint16_t kMatchedDirectoryStays = 0x0001;

struct FileSpec {
  std::string drive;  // letter and ":", always present
  std::string dir;    // starts and ends with "\"
  std::string name;   // at most 8 characters
  std::string ext;    // "." and at most 3 characters, or empty
  std::string full;   // drive + dir + name + ext; empty after an error
};

// Checks and qualifies a file name (drive, directory, name, extension). Critical errors of the DOS
// requests are caught for the whole call (never shown) and give -6; the current directory of the
// drive is the same afterwards.
int ParseFileSpec(std::string spec, uint16_t opts, FileSpec* parts);

// A file of that name exists and is not a directory.
bool FileExists(std::string_view name);

// ---- Programs -------------------------------------------------------------------------
// Kinds of FindProgram and TryExtensions; negative: the ParseFileSpec error of the name.
constexpr int kNotFound = 0;
constexpr int kProgramFile = 1;
constexpr int kBatchFile = 2;
constexpr int kCommandProcessorItself = 3;  // empty name, command processor known
constexpr int kNoCommandProcessor = -7;     // empty name, no command processor

// Tries name + ".COM", ".EXE", ".BAT" in that order, then name itself as a host program;
// on success name is the file found.
int TryExtensions(std::string* name);
// The current directory first, then PATH (only when neither a drive nor a directory is
// given); on success name is the qualified file.
int FindProgram(std::string* name);

// The command processor (comspecPath, comspecParams in state.h), found once: COMSPEC's
// program part with its parameters (one space appended), else COMMAND.COM along the search;
// empty while none is known.
void FindCommandProcessor();

// ---- Redirections -------------------------------------------------------------------------
// File names for standard input, output and error; empty: not redirected. Output and error
// names beginning with ">" are appended to.
struct Redirections {
  std::string input;
  std::string output;
  std::string error;
};

// Takes the redirections from params[start] on (the first "<" or ">") and cuts params
// there. False for an empty name or a stream named twice.
bool ParseRedirection(std::string* params, size_t start, Redirections* names);

// Results of composing a command (the launcher's result words).
constexpr uint16_t kResultNotFound = 0x0200;  // + the ParseFileSpec error, 0207h: no COMSPEC
constexpr uint16_t kResultNoCommandProcessor = 0x0207;
constexpr uint16_t kResultBadRedirection = 0x0600;

// Finds the command processor and the program, runs batch files and the empty name
// through the command processor, and takes off the redirections. 0 on success, else the
// result word.
uint16_t ComposeCommand(std::string* program, std::string* params, Redirections* names);

// ---- The swap file ------------------------------------------------------------------------
// TMP, TEMP, TMPDIR, /tmp: the first that is a writable directory, as the host names it
// (a relative one in the current directory), ending in "\" (or "/" for a host path).
bool FindTempDir(std::string* dir);
// Removes the swap files that killed runs of the door left in the temporary directory
// (none that a running door holds).
void RemoveLeftoverSwapFiles();
// For tests: the system's temporary directory in place of /tmp (empty: /tmp again).
void SetSystemTempDirForTest(std::string dir);

// The swap file's name: under DOS 3.0 or later the temporary directory itself (the file is
// made with create-unique, *createUnique set); before, the first of $$AAAAAA.AAA,
// $$AAAAAA.AAB, ... there that does not exist. False without a temporary directory.
bool SwapFileName(std::string* name, bool* createUnique);

}  // namespace launch
