#include "launch/resolve.h"

#include <algorithm>
#include <vector>

#include "launch/environment.h"
#include "launch/state.h"
#include "platform/dos/files.h"
#include "platform/dos/version.h"

namespace launch {

namespace {

// Names built here (temporary directories, names with an added extension, the swap file)
// are cut to this length, as the buffers DOS is given.
constexpr size_t kPathMax = 81;
constexpr size_t kDirMax = 66;
constexpr size_t kStringMax = 255;

void RecordCriticalError(char, int) {
  state.criticalRaised = true;
}

// A DOS request failed, or raised a critical error that was ignored towards DOS.
bool Failed(int dosResult) {
  return dosResult != dos::kOk || state.criticalRaised;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsWild(char c) {
  return c == '?' || c == '*';
}

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

// Where a token that starts at from ends: at the first delimiter or the end. A token that
// starts with "/" is a host path, whose "/" separates directories instead of starting a
// switch.
size_t TokenEnd(std::string_view s, size_t from) {
  // ":" and "\" are not delimiters, so "C:\DOS\CMD.COM /E:1024" ends at the blank.
  std::string_view delimiters = ";,=+/\"[]|<> \t";
  if (from < s.size() && s[from] == '/') delimiters = ";,=+\"[]|<> \t";
  size_t end = s.find_first_of(delimiters, from);
  return end == std::string_view::npos ? s.size() : end;
}

std::string DirOf(const std::string& current) {
  return current.empty() ? "\\" : "\\" + current + "\\";
}

// The drive letter and colon at the start of rest (taken off), or the current drive.
int TakeDrive(std::string_view* rest, FileSpec* p, int* flags) {
  if (rest->size() >= 2 && (*rest)[1] == ':') {
    char letter = static_cast<char>((*rest)[0] & ~0x20);
    if (letter < 'A' || letter > 0x60) return kSpecBadDrive;
    p->drive = {letter, ':'};
    *flags |= kSpecDrive;
    rest->remove_prefix(2);
  } else {
    p->drive = {dos::CurrentDrive(), ':'};
  }
  return 0;
}

// Everything up to the last separator is the directory; *rest keeps the name part.
int TakeDirectory(std::string_view* rest, FileSpec* p, int* flags) {
  const size_t separator = rest->find_last_of("\\/");
  if (separator == std::string_view::npos) return 0;
  if (separator + 1 > kDirMax) return kSpecDirectoryTooLong;
  p->dir = std::string(rest->substr(0, separator + 1));
  *flags |= kSpecDirectory;
  rest->remove_prefix(separator + 1);
  return 0;
}

// "." and ".." are directories; each further dot is one more level up. A name part of dots
// is taken into the directory and leaves nothing.
int TakeDots(std::string_view* namePart, FileSpec* p, int* flags) {
  if (*namePart != "." && !namePart->starts_with("..")) return 0;
  *flags |= kSpecDirectory;
  size_t dots = 0;
  for (; dots < namePart->size() && (*namePart)[dots] == '.'; ++dots)
    p->dir += dots < 2 ? "." : "\\..";
  if (dots < namePart->size()) return kSpecBadDots;
  p->dir += '\\';
  if (p->dir.size() > kDirMax) return kSpecDirectoryTooLong;
  *namePart = {};
  return 0;
}

// Up to 8 characters of name before the first dot, up to 3 of extension after it.
void TakeNameAndExtension(std::string_view namePart, FileSpec* p, int* flags) {
  size_t k = 0;
  for (; k < namePart.size() && namePart[k] != '.'; ++k) {
    if (p->name.size() == 8) continue;
    p->name += namePart[k];
    *flags |= kSpecName;
    if (IsWild(namePart[k])) *flags |= kSpecWildcards;
  }
  if (k == namePart.size()) return;
  *flags |= kSpecExtension;
  p->ext = ".";
  for (++k; k < namePart.size() && p->ext.size() < 4; ++k) {
    p->ext += namePart[k];
    if (IsWild(namePart[k])) *flags |= kSpecWildcards;
  }
}

// The directory given, made absolute by changing into it (and back to current); false when
// there is no such directory.
bool QualifyDirectory(FileSpec* p, const std::string& current) {
  std::string target = p->drive + p->dir;
  if (target.size() > 3) target.pop_back();  // "C:\" keeps its backslash
  bool ok = !Failed(dos::ChangeDirectory(target));
  std::string absolute;
  if (ok) ok = !Failed(dos::CurrentDirectory(p->drive[0], &absolute));
  if (ok) p->dir = DirOf(absolute);
  dos::ChangeDirectory(p->drive + "\\" + current);
  return ok;
}

// Only a directory is named: it is looked up for its attributes (the root has none).
int DirectoryNamed(const FileSpec& p, int flags) {
  flags |= kSpecIsDirectory;
  if (p.dir == "\\") return flags;
  uint8_t attributes = 0;
  std::string path = p.drive + p.dir;
  path.pop_back();
  if (Failed(dos::GetAttributes(path, &attributes))) return kSpecNoDirectory;
  return flags | (attributes & 0x7F) << 8;
}

// A name without wildcards is looked for: a matching file adds its attributes, a matching
// directory becomes the directory (unless kMatchedDirectoryStays).
int MatchName(FileSpec* p, uint16_t opts, int flags) {
  dos::FindData found;  // a transfer area of its own
  const uint8_t mask = dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;
  if (dos::FindFirst(p->drive + p->dir + p->name + p->ext, mask, &found) != dos::kOk) return flags;
  if (found.attributes & dos::kAttrDirectory) {
    if (opts & kMatchedDirectoryStays) return flags;
    p->dir += found.name + "\\";
    p->name.clear();
    p->ext.clear();
    flags = (flags & ~(kSpecName | kSpecExtension)) | kSpecDirectory;
  } else {
    flags |= kSpecFileMatched;
  }
  return flags | (found.attributes & 0x7F) << 8;
}

// The steps of ParseFileSpec between the critical-error bracket.
int ParseParts(std::string_view spec, uint16_t opts, FileSpec* p) {
  std::string_view rest = spec.substr(SkipBlanks(spec, 0));
  int flags = 0;
  if (const int error = TakeDrive(&rest, p, &flags)) return error;
  std::string current;
  if (Failed(dos::CurrentDirectory(p->drive[0], &current))) return kSpecNoCurrentDirectory;
  p->dir = DirOf(current);
  if (const int error = TakeDirectory(&rest, p, &flags)) return error;
  if (const int error = TakeDots(&rest, p, &flags)) return error;
  TakeNameAndExtension(rest, p, &flags);
  if ((flags & kSpecDirectory) && !QualifyDirectory(p, current)) return kSpecNoDirectory;
  if (flags & kSpecWildcards) return flags;
  if (!(flags & (kSpecName | kSpecExtension))) return DirectoryNamed(*p, flags);
  return MatchName(p, opts, flags);
}

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// The PATH elements in order: ";" separates them, and so does a ":" that is not the
// colon of a drive letter (a Linux PATH).
std::vector<std::string> PathElements(std::string_view path) {
  std::vector<std::string> elements;
  std::string element;
  for (char c : path) {
    const char letter = static_cast<char>(element.empty() ? 0 : element[0] | 0x20);
    // A colon belongs to a drive only after a single letter: "C:\DOS;D:\BIN" splits at the
    // semicolon, "/usr/bin:/bin" at the colon. Empty elements are dropped, which FindProgram
    // relies on when it looks at an element's last character.
    const bool driveColon = element.size() == 1 && letter >= 'a' && letter <= 'z';
    if (c == ';' || (c == ':' && !driveColon)) {
      if (!element.empty()) elements.push_back(element);
      element.clear();
    } else {
      element += c;
    }
  }
  if (!element.empty()) elements.push_back(element);
  return elements;
}

// The kind of a name given with its extension.
int KindOfExtension(const std::string& ext) {
  return UpperCase(ext) == ".BAT" ? kBatchFile : kProgramFile;
}

}  // namespace

int ParseFileSpec(std::string spec, uint16_t opts, FileSpec* parts) {
  *parts = FileSpec{};
  state.criticalRaised = false;
  dos::CriticalErrorHandler previous = dos::SetCriticalErrorHandler(RecordCriticalError);
  int result = ParseParts(spec, opts, parts);
  dos::SetCriticalErrorHandler(previous);
  if (state.criticalRaised) result = kSpecCriticalError;
  if (result >= 0) parts->full = parts->drive + parts->dir + parts->name + parts->ext;
  return result;
}

bool FileExists(std::string_view name) {
  uint8_t attributes = 0;
  return dos::GetAttributes(name, &attributes) == dos::kOk && !(attributes & dos::kAttrDirectory);
}

int TryExtensions(std::string* name) {
  struct Try {
    const char* ext;
    int kind;
  };
  // The order decides between files of the same name: with GO.EXE and GO.BAT present, "GO" runs
  // GO.EXE. The name is changed only when a candidate exists.
  for (Try t : {Try{".COM", kProgramFile}, Try{".EXE", kProgramFile}, Try{".BAT", kBatchFile}}) {
    std::string candidate = (*name + t.ext).substr(0, kPathMax);
    if (FileExists(candidate)) {
      *name = candidate;
      return t.kind;
    }
  }
  // A host program has no extension of its own.
  if (dos::IsHostProgram(*name)) return kProgramFile;
  return kNotFound;
}

int FindProgram(std::string* name) {
  if (name->empty())
    return state.comspecPath.empty() ? kNoCommandProcessor : kCommandProcessorItself;
  FileSpec given;
  int flags = ParseFileSpec(*name, kMatchedDirectoryStays, &given);
  *name = given.full;
  if (flags < 0) return flags;
  if ((flags & kSpecWildcards) || !(flags & kSpecName)) return kSpecBadDots;
  const bool withExtension = flags & kSpecExtension;
  int result = kNotFound;
  if (withExtension) {
    if (flags & kSpecFileMatched) result = KindOfExtension(given.ext);
  } else {
    result = TryExtensions(name);
  }
  if (result != kNotFound || (flags & (kSpecDrive | kSpecDirectory))) return result;

  for (const std::string& element : PathElements(GetHostEnvValue("PATH"))) {
    std::string candidate = element;
    if (candidate.back() != '/' && candidate.back() != '\\') candidate += '\\';
    candidate += given.name + given.ext;
    FileSpec found;
    int check = ParseFileSpec(candidate, kMatchedDirectoryStays, &found);
    if (check < 0) continue;
    if (withExtension) {
      if (check & kSpecFileMatched) result = KindOfExtension(given.ext);
    } else {
      result = TryExtensions(&found.full);
    }
    if (result != kNotFound) {
      *name = found.full;
      return result;
    }
  }
  return kNotFound;
}

void FindCommandProcessor() {
  if (!state.comspecPath.empty()) return;
  const std::string value = GetEnvValue("COMSPEC");
  state.comspecPath = value;
  state.comspecParams.clear();
  int result = kNotFound;
  if (!value.empty()) {
    state.comspecPath.erase(0, SkipBlanks(state.comspecPath, 0));
    size_t cut = TokenEnd(state.comspecPath, 0);
    if (cut < state.comspecPath.size()) {
      std::string params = state.comspecPath.substr(cut, 128);
      params.erase(0, SkipBlanks(params, 0));
      if (!params.empty()) params += ' ';
      state.comspecParams = params;
      state.comspecPath.resize(cut);
    }
    result = FindProgram(&state.comspecPath);
    if (result < 0) {
      state.comspecPath.clear();  // a failed check: no fallback
      return;
    }
  }
  if (value.empty() || result == kNotFound) {
    state.comspecPath = "COMMAND.COM";
    state.comspecParams.clear();
    if (FindProgram(&state.comspecPath) <= kNotFound) state.comspecPath.clear();
  }
}

// start must be the index of a "<" or ">". On success the parameters are cut from there on; on
// failure they are unchanged, but names may already be partly filled.
bool ParseRedirection(std::string* params, size_t start, Redirections* names) {
  const std::string& s = *params;
  // Reads NUL past the end, so looking ahead needs no bounds checks.
  auto at = [&s](size_t i) { return i < s.size() ? s[i] : '\0'; };
  size_t i = start;
  for (;;) {
    char c = at(i++);
    bool appending = false;
    // ">OUT" creates, ">>OUT" appends, ">&ERR" takes the error stream and ">&>ERR" appends to it.
    // Appending is passed on as a ">" in front of the stored name.
    if (c != '<') {
      if (at(i) == '&') {
        c = '&';
        ++i;
      }
      if (at(i) == '>') {
        appending = true;
        ++i;
      }
    }
    i = SkipBlanks(s, i);
    size_t end = TokenEnd(s, i);
    if (end == i) return false;
    std::string& stream = c == '<' ? names->input : c == '&' ? names->error : names->output;
    // Each stream can be redirected once; a second name for it fails the whole command.
    if (!stream.empty()) return false;
    stream = (appending ? ">" : "") + s.substr(i, end - i);
    i = SkipBlanks(s, end);
    if (at(i) != '<' && at(i) != '>') break;
  }
  params->resize(start);
  return true;
}

uint16_t ComposeCommand(std::string* program, std::string* params, Redirections* names) {
  FindCommandProcessor();
  int kind = FindProgram(program);
  if (kind <= kNotFound) return static_cast<uint16_t>(kResultNotFound - kind);
  if ((kind == kBatchFile || kind == kCommandProcessorItself) && state.comspecPath.empty())
    return kResultNoCommandProcessor;
  if (kind == kBatchFile) {
    *params = state.comspecParams + "/c " + *program + " " + *params;
    *program = state.comspecPath;
  } else if (kind == kCommandProcessorItself) {
    *params = state.comspecParams + *params;
    *program = state.comspecPath;
  }
  if (params->size() > kStringMax) params->resize(kStringMax);
  size_t first = params->find_first_of("<>");
  if (first != std::string::npos && !ParseRedirection(params, first, names))
    return kResultBadRedirection;
  return 0;
}

namespace {
std::string systemTempDir = "/tmp";
}  // namespace

void SetSystemTempDirForTest(std::string dir) {
  systemTempDir = dir.empty() ? "/tmp" : dir;
}

bool FindTempDir(std::string* dir) {
  // Each value as the host names it (no DOS name rules: a host's temporary directory often
  // has a long name), never the door's own directory or the root in their stead.
  for (std::string candidate : {GetHostEnvValue("TMP"), GetHostEnvValue("TEMP"),
                                GetHostEnvValue("TMPDIR"), systemTempDir}) {
    if (candidate.empty()) continue;
    const bool absolute = candidate[0] == '/' || candidate[0] == '\\' ||
                          (candidate.size() >= 2 && candidate[1] == ':');
    if (!absolute) {
      const char drive = dos::CurrentDrive();
      std::string current;
      if (dos::CurrentDirectory(drive, &current) != dos::kOk) continue;
      candidate = std::string{drive, ':'} + DirOf(current) + candidate;
    }
    uint8_t attributes = 0;
    if (dos::GetAttributes(candidate, &attributes) != dos::kOk ||
        !(attributes & dos::kAttrDirectory) || (attributes & dos::kAttrReadOnly))
      continue;
    if (candidate.back() != '\\' && candidate.back() != '/')
      candidate += candidate.find('/') != std::string::npos ? '/' : '\\';
    *dir = candidate;
    return true;
  }
  return false;
}

void RemoveLeftoverSwapFiles() {
  std::string dir;
  if (FindTempDir(&dir)) dos::RemoveLeftoverUniqueFiles(dir);
}

bool SwapFileName(std::string* name, bool* createUnique) {
  std::string dir;
  if (!FindTempDir(&dir)) return false;
  *createUnique = dos::DosVersion().major >= 3;
  if (*createUnique) {
    *name = dir;
    return true;
  }
  *name = dir + "$$AAAAAA.AAA";
  size_t k = name->size() - 1;
  while (FileExists(*name)) {
    if ((*name)[k] >= 'Z' && k > 0) {
      --k;
      if ((*name)[k] == '.') --k;
    }
    ++(*name)[k];
  }
  return true;
}

}  // namespace launch
