// DOS files on the host: drive letters mapped to host directories (ZARN_DRIVE_<X>, C:
// defaulting to "/"), "\" and "/" as separators, names matched case-insensitively (an
// exact match first), created names upper-cased as DOS stores them, DOS attributes and
// DOS error codes. Plain POSIX paths work too: a name that begins with "/" is a host path.
// The current drive is C:, its current directory the process's working directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// DOS error codes (interrupt 21h, AX after a failed request with carry set).
constexpr int kOk = 0;
constexpr int kErrInvalidFunction = 1;
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpenFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrInvalidHandle = 6;
constexpr int kErrInsufficientMemory = 8;
constexpr int kErrInvalidDrive = 15;
constexpr int kErrCurrentDirectory = 16;  // attempt to remove the current directory
constexpr int kErrNotSameDevice = 17;
constexpr int kErrNoMoreFiles = 18;
constexpr int kErrNotReady = 21;
constexpr int kErrReadFault = 30;
constexpr int kErrGeneralFailure = 31;
constexpr int kErrFileExists = 80;

// Attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrAny = 0x3F;

// ---- Names ------------------------------------------------------------------------------
// The host path a DOS name stands for. Every directory on the way must exist (found
// case-insensitively); the last part is matched case-insensitively as well and, when no
// entry matches, kept as written (upper-cased when upperCaseNew, as a created file gets
// it). Returns kOk, kErrPathNotFound (a directory on the way is missing or the drive does
// not exist) or kErrNotReady (drive mapped to "notready"). A name that is only a drive
// ("D:") stands for that drive's current directory.
int HostPath(std::string_view dosName, bool upperCaseNew, std::string* hostPath);

// The host directory of drive letter (A-Z, any case); false when the drive does not exist.
// *notReady is set for a removable drive with no medium.
bool DriveRoot(char drive, std::string* root, bool* notReady);
char CurrentDrive();  // 'C'
// Current directory of a drive as DOS gives it (function 47h): without drive and without
// leading or trailing backslash ("" at the root). kOk or kErrInvalidDrive / kErrNotReady.
int CurrentDirectory(char drive, std::string* dir);
// Function 3Bh: makes the directory current on its drive.
int ChangeDirectory(std::string_view dosName);

// ---- Critical errors ----------------------------------------------------------------------
// Called when a request meets a drive that is not ready (interrupt 24h). The request fails
// with kErrNotReady whatever the handler does; the handler lets the caller record it.
using CriticalErrorHandler = void (*)(char drive, int error);
// Installs a handler and returns the previous one (null: none).
CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler);

// ---- Files --------------------------------------------------------------------------------
enum class Access { kRead = 0, kWrite = 1, kReadWrite = 2 };
using Handle = int;

// Function 3Dh. kOk with *handle set, or the DOS error code.
int Open(std::string_view dosName, Access access, Handle* handle);
// Opens a file for reading that must be a regular file, never waiting: a FIFO, a device or a
// socket in its place is not read (kErrReadFault), so that none can block the reader or feed
// it without end; a directory gives kErrAccessDenied as with Open.
int OpenRegularFile(std::string_view dosName, Handle* handle);
// Function 3Ch: creates or empties the file (attribute kAttrReadOnly makes it read-only).
// Only a file is emptied: a directory, FIFO or device in its place gives kErrAccessDenied.
int Create(std::string_view dosName, uint8_t attributes, Handle* handle);
// Function 5Bh: creates a file that must not exist yet (kErrFileExists otherwise).
int CreateNew(std::string_view dosName, uint8_t attributes, Handle* handle);
// Function 5Ah: creates a file with a new unique name in the directory (which ends in "\"
// or "/", or is empty for the current directory); *dosName gets the directory plus the
// name (beginning with "." for the hidden attribute, as the host hides it). Such a
// temporary file is readable by the program's own user only.
int CreateUnique(std::string_view directory, uint8_t attributes, Handle* handle,
                 std::string* dosName);
// The names CreateUnique gives begin with this (after the "." of a hidden one), then six
// hexadecimal digits. The file is locked from its making until this process deletes it or
// ends, whether its handles are open or not (the launcher closes the swap file while the
// child runs).
inline constexpr char kUniquePrefix[] = "ZS";
// Not a DOS request: removes from the directory the files CreateUnique made for this user
// that no live process holds (left by a program that was killed). Gives the count.
int RemoveLeftoverUniqueFiles(std::string_view directory);
// Functions 3Fh and 40h: *done is the count actually moved (less at the end of the file).
int Read(Handle handle, void* buffer, size_t count, size_t* done);
int Write(Handle handle, const void* buffer, size_t count, size_t* done);
// Function 42h: origin 0 start, 1 current position, 2 end.
int Seek(Handle handle, int64_t offset, int origin, uint64_t* position);
int Close(Handle handle);
// Reads the whole rest of an open file.
int ReadAll(Handle handle, std::string* bytes);

// Not a DOS request: makes the file with these bytes in one step for every reader, even
// among programs that make it at the same moment. The bytes are written under a temporary
// name in the file's directory and then published under its own name, never over a file
// that is there by then (one another program made: kOk, and that file stays). A reader
// finds no file or the whole file; a failure leaves nothing behind.
int CreateWhole(std::string_view dosName, std::string_view bytes);

int Delete(std::string_view dosName);                              // function 41h
int Rename(std::string_view from, std::string_view to);            // function 56h
int GetAttributes(std::string_view dosName, uint8_t* attributes);  // function 4300h
// Not a DOS request: true for a regular file the process may run as a host program.
bool IsHostProgram(std::string_view dosName);
int MakeDirectory(std::string_view dosName);    // function 39h
int RemoveDirectory(std::string_view dosName);  // function 3Ah

// ---- Directory search (functions 4Eh and 4Fh) ---------------------------------------------
struct FindData {
  uint8_t attributes = 0;
  uint16_t time = 0;  // DOS packed time and date of the last change
  uint16_t date = 0;
  uint32_t size = 0;
  std::string name;  // the entry's name as the host has it
  // The search in progress.
  std::vector<std::string> pending;
  std::string hostDirectory;
  std::string pattern;
  uint8_t mask = 0;
};
// Finds the first entry matching fileSpec (wildcards "?" and "*" in the last part; "*.*" is
// everything). Normal files always match; hidden, system and directory entries only when
// their bits are in mask. kOk, kErrFileNotFound / kErrNoMoreFiles when nothing matches,
// kErrPathNotFound for a missing directory.
int FindFirst(std::string_view fileSpec, uint8_t mask, FindData* data);
int FindNext(FindData* data);  // kOk or kErrNoMoreFiles

// ---- The program itself -------------------------------------------------------------------
// The running program's full path (/proc/self/exe on the host).
std::string ProgramPath();
void SetProgramPathForTest(std::string path);  // empty: the real path again

}  // namespace dos
