// The launcher's file-specification check on any text, over a small drive layout in the
// scratch directory: C: with the working directory C:\WORK (a file, a read-only file, a
// subdirectory with a program), D: with a directory of tools, A: with no medium. The
// input's last byte is the options, the bytes before it the name to check.
// seeds: fuzz/seeds/file_spec
// options: -max_len=512
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fuzz/support.h"
#include "launch/resolve.h"
#include "platform/dos/files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAllFlags = 0x7F00 | launch::kSpecWildcards | launch::kSpecExtension |
                          launch::kSpecName | launch::kSpecDirectory | launch::kSpecDrive |
                          launch::kSpecFileMatched;

// Made once per process, inside the scratch directory.
void MakeDrives() {
  static bool made = false;
  if (made) return;
  made = true;
  const fs::path here = fs::current_path();
  fs::create_directories(here / "C" / "WORK" / "SUB");
  fs::create_directories(here / "D" / "TOOLS");
  fuzz::WriteFile("C/WORK/FILE.TXT", "x");
  fuzz::WriteFile("C/WORK/LOCKED.TXT", "x");
  chmod("C/WORK/LOCKED.TXT", 0444);
  fuzz::WriteFile("C/WORK/SUB/INNER.COM", "x");
  fuzz::WriteFile("D/TOOLS/X.COM", "x");
  setenv("ZARN_DRIVE_C", (here / "C").c_str(), 1);
  setenv("ZARN_DRIVE_D", (here / "D").c_str(), 1);
  setenv("ZARN_DRIVE_A", "notready", 1);
}

// The working directory while it lives: C:\WORK.
class InWorkDir {
 public:
  InWorkDir() {
    MakeDrives();
    FUZZ_CHECK(chdir("C/WORK") == 0);
  }

 private:
  fuzz::InScratchDir scratch_;  // entered first; its end takes the working directory back
};

bool HasWild(std::string_view s) {
  return s.find_first_of("?*") != std::string_view::npos;
}

void CheckParts(const launch::FileSpec& p, int flags) {
  FUZZ_CHECK(p.drive.size() == 2 && p.drive[1] == ':');
  FUZZ_CHECK(p.drive[0] >= 'A' && p.drive[0] <= 0x60);
  FUZZ_CHECK(p.dir.size() >= 1 && p.dir.front() == '\\' && p.dir.back() == '\\');
  FUZZ_CHECK(p.name.size() <= 8);
  FUZZ_CHECK(p.ext.empty() || (p.ext.front() == '.' && p.ext.size() <= 4));
  FUZZ_CHECK(p.full == p.drive + p.dir + p.name + p.ext);
  FUZZ_CHECK(!(flags & launch::kSpecName) == p.name.empty());
  FUZZ_CHECK(!(flags & launch::kSpecExtension) == p.ext.empty());
  if (flags & launch::kSpecWildcards) {
    FUZZ_CHECK(HasWild(p.name) || HasWild(p.ext));
    FUZZ_CHECK(!(flags & (launch::kSpecFileMatched | launch::kSpecIsDirectory)));
  }
  if (flags & launch::kSpecFileMatched) FUZZ_CHECK(!(flags & launch::kSpecIsDirectory));
}

struct CurrentDirs {
  std::string c, d;
  fs::path host;
  bool operator==(const CurrentDirs&) const = default;
};

CurrentDirs Current() {
  CurrentDirs dirs;
  FUZZ_CHECK(dos::CurrentDirectory('C', &dirs.c) == dos::kOk);
  FUZZ_CHECK(dos::CurrentDirectory('D', &dirs.d) == dos::kOk);
  dirs.host = fs::current_path();
  return dirs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const InWorkDir here;
  const uint16_t opts = data[size - 1];
  const std::string spec(reinterpret_cast<const char*>(data), size - 1);

  const CurrentDirs before = Current();
  launch::FileSpec parts;
  const int result = launch::ParseFileSpec(spec, opts, &parts);
  FUZZ_CHECK(Current() == before);
  if (result < 0) {
    FUZZ_CHECK(result >= launch::kSpecCriticalError);
    FUZZ_CHECK(parts.full.empty());
    return 0;
  }
  FUZZ_CHECK((result & ~kAllFlags) == 0);
  CheckParts(parts, result);
  const size_t start = spec.find_first_not_of(" \t");
  const bool driveGiven =
      start != std::string::npos && start + 1 < spec.size() && spec[start + 1] == ':';
  FUZZ_CHECK(!!(result & launch::kSpecDrive) == driveGiven);
  return 0;
}
