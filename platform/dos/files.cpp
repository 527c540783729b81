// DOS file requests on the host's file system (see files.h).
#include "platform/dos/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include "platform/dos/upcase.h"

namespace dos {
namespace {

// The slot is the letter minus 'A', the text what ChangeDirectory cut from a host path: no drive,
// no leading separator, parts joined by "\", empty at the root. The slot for C: stays unused,
// since that drive follows the process's working directory.
std::array<std::string, 26> otherDriveDirs;  // current directories of drives other than C:
CriticalErrorHandler criticalHandler = nullptr;
std::string programPathForTest;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// lstat does not follow links, so a dangling link counts as existing and Rename will not replace
// it.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a directory passes as a directory.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Something other than a regular file stands there (a directory, FIFO, device or socket).
bool IsOtherThanFile(const std::string& path) {
  // A path that does not exist gives false, which lets CreateHost go on and create it.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The descriptors that hold the locks of the unique files this process made, by file.
using FileId = std::pair<dev_t, ino_t>;
std::map<FileId, int>& UniqueFileLocks() {
  static auto* locks = new std::map<FileId, int>;  // never destroyed: exit hooks delete
  return *locks;
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The entry of dir whose name matches name: the exact name first, else the first entry (in
// name order) that differs only in the case of its letters. Empty when there is none.
std::string MatchEntry(const std::string& dir, std::string_view name) {
  // An exact name needs no scan of the directory. Otherwise the smallest match in byte order wins,
  // because readdir promises no order: with "README" and "readme" present, "ReadMe" finds "README"
  // on every run.
  if (Exists(Join(dir, name))) return std::string(name);
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (SameNameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  closedir(d);
  return best;
}

std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  // getcwd fails, for example, when the directory has been removed; the host root then stands in,
  // so callers still get an absolute path.
  if (!getcwd(buffer, sizeof buffer)) return "/";
  return buffer;
}

void RaiseCritical(char drive, int error) {
  if (criticalHandler) criticalHandler(drive, error);
}

// The host directory of a drive a request uses: kErrInvalidDrive when the drive does not
// exist; kErrNotReady, with the critical error raised, when it has no medium.
int ReadyDriveRoot(char drive, std::string* root) {
  bool notReady = false;
  if (!DriveRoot(drive, root, &notReady)) return kErrInvalidDrive;
  if (notReady) {
    RaiseCritical(drive, kErrNotReady);
    return kErrNotReady;
  }
  return kOk;
}

// Removes the last part of a host path, never going above floor.
void PopPart(std::string* path, size_t floor) {
  // With floor 6 (the length of "/srv/c"), "/srv/c/games/doom" has its last slash at 12 and
  // becomes "/srv/c/games", then "/srv/c". A further call finds the slash at 4, below the floor,
  // and leaves the path alone.
  size_t slash = path->find_last_of('/');
  if (slash == std::string::npos || slash < floor) return;
  if (slash == 0) {
    path->resize(std::max<size_t>(floor, 1));
  } else {
    path->resize(std::max(slash, floor));
  }
}

// Call this before anything else can change errno. Refusals without a case of their own, such as a
// directory that is not empty or a read-only file system, come out as access denied.
int ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EEXIST:
      return kErrFileExists;
    case EBADF:
      return kErrInvalidHandle;
    case ENOMEM:
      return kErrInsufficientMemory;
    case EXDEV:
      return kErrNotSameDevice;
    case EIO:
      return kErrReadFault;
    default:
      return kErrAccessDenied;
  }
}

// Splits a DOS name into its drive (0 when none is written) and the rest.
char SplitDrive(std::string_view* name) {
  // The view is shortened in place: "d:FOO" returns 'D' and leaves "FOO", while "1:FOO" returns 0
  // and stays whole.
  if (name->size() >= 2 && (*name)[1] == ':') {
    char c = Upper((*name)[0]);
    if (c >= 'A' && c <= 'Z') {
      name->remove_prefix(2);
      return c;
    }
  }
  return 0;
}

// The host directory a name is read from before its parts are applied, and the level
// below which ".." does not go.
int StartingPoint(std::string_view* name, std::string* base, size_t* floor) {
  char drive = SplitDrive(name);
  // Only "/" without a drive means a host path. "\GAMES" and "C:/GAMES" both fail this test and
  // start at the root of their drive further down.
  if (drive == 0 && !name->empty() && (*name)[0] == '/') {
    *base = "/";  // a host path
    *floor = 1;
    return kOk;
  }
  if (drive == 0) drive = CurrentDrive();
  std::string root;
  int error = ReadyDriveRoot(drive, &root);
  // A request on a name reports a missing drive as a missing path. CurrentDirectory calls
  // ReadyDriveRoot itself and so keeps the invalid-drive code.
  if (error) return error == kErrInvalidDrive ? kErrPathNotFound : error;
  *floor = root.size();
  if (!name->empty() && IsSeparator((*name)[0])) {
    *base = root;
    return kOk;
  }
  if (drive == 'C') {
    *base = WorkingDirectory();
    // Below the drive's root ".." stops at the root; elsewhere at the host root.
    if (base->compare(0, root.size(), root) != 0) *floor = 1;
    return kOk;
  }
  *base = root;
  // The stored parts already have the host's spelling, so they are joined without another search
  // for matching case: "Games\Doom" under "/srv/d" gives "/srv/d/Games/Doom".
  std::string_view rest = otherDriveDirs[drive - 'A'];
  while (!rest.empty()) {
    size_t cut = rest.find('\\');
    *base = Join(*base, rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  return kOk;
}

std::vector<std::string_view> Parts(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The loop runs one step past the end so that the last part is closed too. Empty parts are
  // dropped: "\A\\B\" gives "A" and "B". The views point into the text of name, which must outlive
  // them.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (i > start) parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    // The star tries every length from nothing up to the whole rest. For "*C" against "BBC", skips
    // 0 and 1 fail and skip 2 leaves "C" to match "C".
    for (size_t skip = 0; skip <= name.size(); ++skip)
      if (WildcardMatch(pattern.substr(1), name.substr(skip))) return true;
    return false;
  }
  // A "?" stands for exactly one character, so "A?" does not match "A".
  if (name.empty()) return false;
  if (pattern[0] != '?' && Upper(pattern[0]) != Upper(name[0])) return false;
  return WildcardMatch(pattern.substr(1), name.substr(1));
}

bool PatternMatches(std::string_view pattern, std::string_view name) {
  // WildcardMatch alone would demand a dot for "*.*" and miss names such as "README".
  if (pattern == "*.*" || pattern == "*") return true;
  // "NAME.*" also takes a name without extension, as on DOS.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      WildcardMatch(pattern.substr(0, pattern.size() - 2), name))
    return true;
  return WildcardMatch(pattern, name);
}

// The name comes separately because only the entry's own leading dot hides it, not one in a parent
// directory. Read-only reflects whether this process may write there, not the mode bits
// themselves.
uint8_t AttributesOf(const std::string& path, std::string_view name, const struct stat& st) {
  uint8_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  if (access(path.c_str(), W_OK) != 0) a |= kAttrReadOnly;
  return a;
}

void FillTimes(time_t when, uint16_t* time, uint16_t* date) {
  struct tm t;
  localtime_r(&when, &t);
  // The date has seven bits for the years since 1980, so the year is held to 1980 through 2107; an
  // earlier or later one takes the nearest end and keeps its month and day.
  int year = std::clamp(t.tm_year + 1900 - 1980, 0, 127);
  *time = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
  *date = static_cast<uint16_t>(year << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
}

// Takes the next pending entry that passes the attribute mask.
int NextMatch(FindData* data) {
  // Each entry leaves the list before it is tested, so a skipped one is not seen again and
  // FindNext resumes right after the last result. Attributes, size and times are read now, not
  // when the directory was listed.
  while (!data->pending.empty()) {
    std::string name = data->pending.front();
    data->pending.erase(data->pending.begin());
    std::string path = Join(data->hostDirectory, name);
    struct stat st;
    // The lstat keeps a dangling link in the results. When both calls fail the entry has most
    // likely gone since the listing, and the search moves on.
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) continue;
    uint8_t a = AttributesOf(path, name, st);
    // Only these three bits can exclude an entry; read-only and archive do not count. With mask
    // 10h, a directory named ".git" has special 12h, leaving 02h outside the mask, so it is
    // skipped.
    uint8_t special = a & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~data->mask) != 0) continue;
    data->attributes = a;
    data->name = name;
    data->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(st.st_size);
    FillTimes(st.st_mtime, &data->time, &data->date);
    return kOk;
  }
  return kErrNoMoreFiles;
}

int OpenHost(const std::string& path, int flags, mode_t mode, Handle* handle) {
  // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY keeps an opened
  // terminal from becoming the controlling terminal of this process.
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat st;
  // The host lets a directory be opened for reading, so the test is made on the open descriptor.
  // The caller's handle is set only on success.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return kErrAccessDenied;  // DOS cannot open a directory as a file
  }
  *handle = fd;
  return kOk;
}

int CreateHost(std::string_view dosName, uint8_t attributes, bool mustBeNew, Handle* handle) {
  std::string path;
  int error = HostPath(dosName, true, &path);
  if (error) return error;
  if (IsOtherThanFile(path)) return kErrAccessDenied;
  const mode_t mode = (attributes & kAttrReadOnly) ? 0444 : 0666;
  int flags = O_RDWR | O_CREAT | (mustBeNew ? O_EXCL : O_TRUNC);
  return OpenHost(path, flags, mode, handle);
}

}  // namespace

bool DriveRoot(char drive, std::string* root, bool* notReady) {
  drive = Upper(drive);
  *notReady = false;
  if (drive < 'A' || drive > 'Z') return false;
  std::string variable = std::string("ZARN_DRIVE_") + drive;
  const char* value = getenv(variable.c_str());
  // Unset and empty mean the same: C: is the host root and other letters do not exist. The
  // environment is read at each call, so a change takes effect at once.
  if (!value || !*value) {
    if (drive != 'C') return false;
    *root = "/";
    return true;
  }
  // The result is true because the drive exists. Callers must look at notReady before they use the
  // root, which is only a placeholder here.
  if (std::string_view(value) == "notready") {
    *notReady = true;
    *root = "/";
    return true;
  }
  // Trailing slashes go because the root's length serves as the floor for ".." and as the prefix
  // to cut: "/srv/c//" becomes "/srv/c", while "/" stays.
  std::string r = value;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  *root = r;
  return true;
}

char CurrentDrive() {
  return 'C';
}

int HostPath(std::string_view dosName, bool upperCaseNew, std::string* hostPath) {
  std::string_view name = dosName;
  std::string base;
  size_t floor = 1;
  // A name with no parts left after its drive resolves to the starting directory itself, which
  // FindFirst relies on for a bare pattern. The result is written only on success.
  int error = StartingPoint(&name, &base, &floor);
  if (error) return error;
  std::vector<std::string_view> parts = Parts(name);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      PopPart(&base, floor);
      continue;
    }
    std::string match = MatchEntry(base, part);
    // The last part need not exist; the caller's own host call finds that out. With C: at "/srv/c"
    // holding "Games", "\games\new.txt" gives "/srv/c/Games/NEW.TXT" when upperCaseNew is set,
    // else "/srv/c/Games/new.txt".
    if (last) {
      base =
          Join(base, match.empty() ? (upperCaseNew ? UpperCase(part) : std::string(part)) : match);
    } else {
      if (match.empty() || !IsDirectory(Join(base, match))) return kErrPathNotFound;
      base = Join(base, match);
    }
  }
  *hostPath = base;
  return kOk;
}

int CurrentDirectory(char drive, std::string* dir) {
  drive = drive == 0 ? CurrentDrive() : Upper(drive);
  std::string root;
  int error = ReadyDriveRoot(drive, &root);
  if (error) return error;
  if (drive != 'C') {
    *dir = otherDriveDirs[drive - 'A'];
    return kOk;
  }
  std::string cwd = WorkingDirectory();
  std::string_view rest = cwd;
  // The root is cut only where a part ends, so "/srv/c" is not taken off "/srv/cd". A working
  // directory outside the root is given whole, less its leading slash.
  if (root != "/" && rest.compare(0, root.size(), root) == 0 &&
      (rest.size() == root.size() || rest[root.size()] == '/'))
    rest.remove_prefix(root.size());
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  *dir = std::string(rest);
  std::replace(dir->begin(), dir->end(), '/', '\\');
  return kOk;
}

int ChangeDirectory(std::string_view dosName) {
  std::string_view rest = dosName;
  char drive = SplitDrive(&rest);
  bool hostPath = drive == 0 && !rest.empty() && rest[0] == '/';
  if (drive == 0) drive = CurrentDrive();
  std::string path;
  int error = HostPath(dosName, false, &path);
  if (error) return error;
  if (!IsDirectory(path)) return kErrPathNotFound;
  // C: and host paths move the process itself, so relative host paths follow. For another drive
  // only its stored text changes.
  if (drive == 'C' || hostPath) return chdir(path.c_str()) == 0 ? kOk : kErrPathNotFound;
  std::string root;
  bool notReady = false;
  DriveRoot(drive, &root, &notReady);
  // On these drives ".." stops at the root, so the path begins with it and its length can be cut:
  // "/srv/d/Games/Doom" under "/srv/d" is stored as "Games\Doom".
  std::string_view below = path;
  below.remove_prefix(std::min(below.size(), root.size()));
  while (!below.empty() && below[0] == '/') below.remove_prefix(1);
  std::string dir(below);
  std::replace(dir.begin(), dir.end(), '/', '\\');
  otherDriveDirs[drive - 'A'] = dir;
  return kOk;
}

CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) {
  CriticalErrorHandler previous = criticalHandler;
  criticalHandler = handler;
  return previous;
}

int Open(std::string_view dosName, Access access, Handle* handle) {
  std::string path;
  int error = HostPath(dosName, false, &path);
  if (error) return error;
  int flags = access == Access::kRead ? O_RDONLY : access == Access::kWrite ? O_WRONLY : O_RDWR;
  return OpenHost(path, flags, 0, handle);
}

int OpenRegularFile(std::string_view dosName, Handle* handle) {
  std::string path;
  int error = HostPath(dosName, false, &path);
  if (error) return error;
  // A device is not even opened (opening some has effects of its own); a directory is left
  // to OpenHost. O_NONBLOCK keeps a FIFO put in place after this test from blocking the
  // open, and the second test, on what was opened, refuses it; a regular file ignores it.
  if (IsOtherThanFile(path) && !IsDirectory(path)) return kErrReadFault;
  error = OpenHost(path, O_RDONLY | O_NONBLOCK, 0, handle);
  if (error) return error;
  struct stat st;
  // On this failure the handle has been set but is closed again, so the caller must not use or
  // close it.
  if (fstat(*handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(*handle);
    return kErrReadFault;
  }
  return kOk;
}

int Create(std::string_view dosName, uint8_t attributes, Handle* handle) {
  return CreateHost(dosName, attributes, false, handle);
}

int CreateNew(std::string_view dosName, uint8_t attributes, Handle* handle) {
  return CreateHost(dosName, attributes, true, handle);
}

int CreateUnique(std::string_view directory, uint8_t attributes, Handle* handle,
                 std::string* dosName) {
  static unsigned counter = 0;
  std::string dir;
  int error = HostPath(directory.empty() ? "." : directory, false, &dir);
  if (error) return error;
  // Made under a name that no sweep looks at and locked there before it gets its unique
  // name (a link, which never replaces a file), so that another door's sweep never finds it
  // unlocked. The lock is on a descriptor of its own that no child inherits.
  const std::string making =
      Join(dir, ".zarn-making-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
  // Readable by the program's own user only.
  error = OpenHost(making, O_RDWR | O_CREAT | O_EXCL, (attributes & kAttrReadOnly) ? 0400 : 0600,
                   handle);
  if (error) return error;
  const int lock = open(making.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat made {};
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0 || fstat(lock, &made) != 0)
    error = kErrAccessDenied;
  for (int attempt = 0; error == kOk && attempt < 1000; ++attempt) {
    unsigned stamp = static_cast<unsigned>(time(nullptr)) * 7919u + getpid() + ++counter;
    char name[16];
    // A hidden file's name begins with ".", as the host hides it. The name says whose it
    // is, so that one a killed run left can be told from another program's.
    snprintf(name, sizeof name, "%s%s%06X", (attributes & kAttrHidden) ? "." : "", kUniquePrefix,
             stamp & 0xFFFFFF);
    const std::string path = Join(dir, name);
    bool named = link(making.c_str(), path.c_str()) == 0;
    if (named) {
      unlink(making.c_str());
    } else if (errno != EEXIST) {  // a file system without links
      named = renameat2(AT_FDCWD, making.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
    }
    if (!named) {
      if (errno != EEXIST) error = ErrorFromErrno(errno);
      continue;
    }
    *dosName = std::string(directory) + name;
    UniqueFileLocks()[{made.st_dev, made.st_ino}] = lock;
    return kOk;
  }
  unlink(making.c_str());
  if (lock >= 0) close(lock);
  Close(*handle);
  *handle = -1;
  return error == kOk ? kErrAccessDenied : error;
}

int CreateWhole(std::string_view dosName, std::string_view bytes) {
  std::string path;
  int error = HostPath(dosName, true, &path);
  if (error) return error;
  if (IsOtherThanFile(path)) return kErrAccessDenied;  // as Create: nothing to write into
  static std::atomic<unsigned> counter{0};
  const std::string temporary = path.substr(0, path.find_last_of('/') + 1) + ".zarn-new-" +
                                std::to_string(getpid()) + "-" + std::to_string(++counter);
  Handle handle = -1;
  error = OpenHost(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666, &handle);
  if (error) return error;
  size_t written = 0;
  error = Write(handle, bytes.data(), bytes.size(), &written);
  if (error == kOk && fsync(handle) != 0) error = ErrorFromErrno(errno);
  const int closeError = Close(handle);
  if (error == kOk) error = closeError;
  if (error == kOk) {
    const bool linked = link(temporary.c_str(), path.c_str()) == 0 ||
                        (errno != EEXIST && renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD,
                                                      path.c_str(), RENAME_NOREPLACE) == 0);
    if (!linked) error = errno == EEXIST ? kOk : ErrorFromErrno(errno);  // EEXIST: made
    if (error == kOk && IsOtherThanFile(path)) error = kErrAccessDenied;
  }
  unlink(temporary.c_str());
  return error;
}

int RemoveLeftoverUniqueFiles(std::string_view directory) {
  std::string dir;
  if (HostPath(directory.empty() ? "." : directory, false, &dir) != kOk) return 0;
  DIR* listing = opendir(dir.c_str());
  if (!listing) return 0;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.starts_with('.')) name.remove_prefix(1);
    const std::string_view prefix = kUniquePrefix;
    if (name.size() == 8 && name.starts_with(prefix) &&
        name.find_first_not_of("0123456789ABCDEF", prefix.size()) == std::string_view::npos)
      names.push_back(entry->d_name);
  }
  closedir(listing);
  int removed = 0;
  for (const std::string& name : names) {
    const std::string path = Join(dir, name);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0)
      ++removed;
    close(fd);
  }
  return removed;
}

int Read(Handle handle, void* buffer, size_t count, size_t* done) {
  size_t total = 0;
  // A pipe or terminal may deliver less than asked, so the loop goes on until the count is reached
  // or the input ends. An interrupted call is repeated, and *done is set on failure too.
  while (total < count) {
    ssize_t n = read(handle, static_cast<char*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *done = total;
      return ErrorFromErrno(errno);
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  *done = total;
  return kOk;
}

int Write(Handle handle, const void* buffer, size_t count, size_t* done) {
  size_t total = 0;
  // The host may take only part of the data, so the rest is offered again. After an error *done
  // tells how much was written before it.
  while (total < count) {
    ssize_t n = write(handle, static_cast<const char*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *done = total;
      return ErrorFromErrno(errno);
    }
    total += static_cast<size_t>(n);
  }
  *done = total;
  return kOk;
}

int Seek(Handle handle, int64_t offset, int origin, uint64_t* position) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t at = lseek(handle, static_cast<off_t>(offset), whence);
  // EINVAL here means a position before the start of the file, which DOS reports as an invalid
  // function.
  if (at < 0) return errno == EINVAL ? kErrInvalidFunction : ErrorFromErrno(errno);
  if (position) *position = static_cast<uint64_t>(at);
  return kOk;
}

int Close(Handle handle) {
  return close(handle) == 0 ? kOk : kErrInvalidHandle;
}

int ReadAll(Handle handle, std::string* bytes) {
  bytes->clear();
  char buffer[8192];
  for (;;) {
    size_t got = 0;
    int error = Read(handle, buffer, sizeof buffer, &got);
    if (error) return error;
    // Read fills the buffer unless the input ends, so a short chunk is followed by an empty one:
    // 10000 bytes arrive as 8192, 1808 and 0.
    if (got == 0) return kOk;
    bytes->append(buffer, got);
  }
}

int Delete(std::string_view dosName) {
  std::string path;
  int error = HostPath(dosName, false, &path);
  if (error) return error;
  if (IsDirectory(path)) return kErrAccessDenied;
  struct stat st {};
  const bool known = lstat(path.c_str(), &st) == 0;
  if (unlink(path.c_str()) != 0) return ErrorFromErrno(errno);
  // A unique file of ours is gone: its lock with it.
  const auto lock =
      known ? UniqueFileLocks().find({st.st_dev, st.st_ino}) : UniqueFileLocks().end();
  if (lock != UniqueFileLocks().end()) {
    close(lock->second);
    UniqueFileLocks().erase(lock);
  }
  return kOk;
}

int Rename(std::string_view from, std::string_view to) {
  std::string source, target;
  int error = HostPath(from, false, &source);
  if (error) return error;
  error = HostPath(to, true, &target);
  if (error) return error;
  if (!Exists(source)) return kErrFileNotFound;
  // The host's rename would silently replace the target. As the target is matched without regard
  // to case, renaming "readme" to "README" finds the file itself and is refused.
  if (Exists(target)) return kErrAccessDenied;
  return rename(source.c_str(), target.c_str()) == 0 ? kOk : ErrorFromErrno(errno);
}

int GetAttributes(std::string_view dosName, uint8_t* attributes) {
  std::string path;
  int error = HostPath(dosName, false, &path);
  if (error) return error;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return ErrorFromErrno(errno);
  // For the host root the name after the slash is empty, which AttributesOf allows for.
  size_t slash = path.find_last_of('/');
  *attributes = AttributesOf(path, std::string_view(path).substr(slash + 1), st);
  return kOk;
}

bool IsHostProgram(std::string_view dosName) {
  std::string path;
  if (HostPath(dosName, false, &path) != kOk) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

int MakeDirectory(std::string_view dosName) {
  std::string path;
  int error = HostPath(dosName, true, &path);
  if (error) return error;
  return mkdir(path.c_str(), 0777) == 0 ? kOk : ErrorFromErrno(errno);
}

int RemoveDirectory(std::string_view dosName) {
  std::string path;
  int error = HostPath(dosName, false, &path);
  if (error) return error;
  // The host would allow the working directory to be removed, so it is refused here first.
  if (path == WorkingDirectory()) return kErrCurrentDirectory;
  return rmdir(path.c_str()) == 0 ? kOk : ErrorFromErrno(errno);
}

int FindFirst(std::string_view fileSpec, uint8_t mask, FindData* data) {
  *data = FindData{};
  data->mask = mask;
  size_t cut = fileSpec.find_last_of("\\/");
  std::string_view dirPart, pattern;
  if (cut != std::string_view::npos) {
    // The separator stays with the directory: for "\*.*" it is "\", the root, where an empty text
    // would mean the current directory.
    dirPart = fileSpec.substr(0, cut + 1);
    pattern = fileSpec.substr(cut + 1);
  } else if (fileSpec.size() >= 2 && fileSpec[1] == ':') {
    dirPart = fileSpec.substr(0, 2);
    pattern = fileSpec.substr(2);
  } else {
    pattern = fileSpec;
  }
  std::string dir;
  int error = HostPath(dirPart, false, &dir);
  if (error) return error;
  if (!IsDirectory(dir)) return kErrPathNotFound;
  data->hostDirectory = dir;
  data->pattern = std::string(pattern);
  bool wild = pattern.find_first_of("*?") != std::string_view::npos;
  if (!wild) {
    std::string match = MatchEntry(dir, pattern);
    if (!match.empty()) data->pending.push_back(match);
  } else if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      if (PatternMatches(pattern, name)) data->pending.emplace_back(name);
    }
    closedir(d);
    // readdir gives no fixed order; sorting makes repeated searches return entries alike.
    std::sort(data->pending.begin(), data->pending.end());
  }
  error = NextMatch(data);
  // A plain name reports file not found, also when the entry exists but the mask excludes it; a
  // pattern reports no more files.
  if (error == kErrNoMoreFiles && !wild) return kErrFileNotFound;
  return error;
}

int FindNext(FindData* data) {
  return NextMatch(data);
}

std::string ProgramPath() {
  if (!programPathForTest.empty()) return programPathForTest;
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

void SetProgramPathForTest(std::string path) {
  programPathForTest = std::move(path);
}

}  // namespace dos
