#include "platform/dos/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/dos/environment.h"

namespace fs = std::filesystem;

namespace {

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zarn-dos-XXXXXX";
    root_ = mkdtemp(pattern);
    old_ = fs::current_path();
    fs::create_directories(root_ / "Ra" / "Sub");
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    unsetenv("ZARN_DRIVE_C");
    unsetenv("ZARN_DRIVE_D");
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(root_);
    unsetenv("ZARN_DRIVE_C");
    unsetenv("ZARN_DRIVE_D");
    dos::SetCriticalErrorHandler(nullptr);
  }
  void Touch(const fs::path& p, const std::string& bytes = "x") { std::ofstream(p) << bytes; }
  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::string Host(std::string_view name, bool upper = false) {
    std::string path;
    EXPECT_EQ(dos::HostPath(name, upper, &path), dos::kOk) << name;
    return path;
  }

  fs::path root_, old_;
};

TEST_F(DosFilesTest, NamesMatchWithoutCaseExactFirst) {
  Touch(root_ / "Ra" / "Modem.ra");
  // Two files whose names differ only in case: a request that matches neither exactly gets the
  // first in byte order, and 'M' (0x4D) sorts before 'm' (0x6D).
  Touch(root_ / "Ra" / "Sub" / "MODEM.RA");
  Touch(root_ / "Ra" / "Sub" / "modem.ra");
  std::string base = root_.string();
  EXPECT_EQ(Host(base + "\\RA\\MODEM.RA"), base + "/Ra/Modem.ra");
  EXPECT_EQ(Host(base + "/ra/sub/modem.ra"), base + "/Ra/Sub/modem.ra");  // exact match
  EXPECT_EQ(Host(base + "/ra/sub/Modem.Ra"), base + "/Ra/Sub/MODEM.RA");  // first by name
  // Repeated and mixed separators, "." and "..".
  EXPECT_EQ(Host(base + "//ra\\.\\sub\\..\\MODEM.RA"), base + "/Ra/Modem.ra");
}

TEST_F(DosFilesTest, DrivesMapToHostDirectories) {
  Touch(root_ / "Ra" / "MODEM.RA");
  // D: lies inside C:, so the same file can be reached as C:\RA\MODEM.RA and as D:\MODEM.RA.
  setenv("ZARN_DRIVE_C", root_.c_str(), 1);
  setenv("ZARN_DRIVE_D", (root_ / "Ra").c_str(), 1);
  std::string base = root_.string();
  EXPECT_EQ(Host("\\ra\\modem.ra"), base + "/Ra/MODEM.RA");  // root of the current drive
  EXPECT_EQ(Host("c:\\RA\\MODEM.RA"), base + "/Ra/MODEM.RA");
  EXPECT_EQ(Host("D:\\MODEM.RA"), base + "/Ra/MODEM.RA");
  EXPECT_EQ(Host("D:MODEM.RA"), base + "/Ra/MODEM.RA");  // D:'s current directory is its root
  // Followed literally on the host, the two ".." would lead from root_/Ra up to /tmp.
  EXPECT_EQ(Host("D:\\..\\..\\MODEM.RA"), base + "/Ra/MODEM.RA");  // never above the root
  // No such file exists in cwd, yet the lookup succeeds: a missing last part is kept as written,
  // while a missing directory before it is an error, as with \NOPE\X below.
  EXPECT_EQ(Host("modem.ra"), base + "/cwd/modem.ra");  // relative: the working directory
  // A name starting with "/" stays a host path whatever C: is.
  EXPECT_EQ(Host(base + "/RA/MODEM.RA"), base + "/Ra/MODEM.RA");
  std::string path;
  EXPECT_EQ(dos::HostPath("Q:\\X", false, &path), dos::kErrPathNotFound);  // no such drive
  EXPECT_EQ(dos::HostPath("\\NOPE\\X", false, &path), dos::kErrPathNotFound);
}

TEST_F(DosFilesTest, DefaultDriveCIsTheHostRoot) {
  EXPECT_EQ(Host("\\tmp"), "/tmp");
  std::string dir;
  ASSERT_EQ(dos::CurrentDirectory('C', &dir), dos::kOk);
  // The reported directory has neither a drive nor a leading separator: /tmp/zarn-dos-abc123/cwd
  // is expected as tmp\zarn-dos-abc123\cwd.
  std::string expected = (root_ / "cwd").string().substr(1);
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(dir, expected);
}

TEST_F(DosFilesTest, NotReadyDriveRaisesTheCriticalError) {
  setenv("ZARN_DRIVE_D", "notready", 1);
  // A lambda without captures can use a static local. The assignment below is needed as well,
  // because the initializer runs only once even if the test is repeated in one process.
  static int raised = 0;
  raised = 0;
  dos::SetCriticalErrorHandler([](char drive, int error) {
    EXPECT_EQ(drive, 'D');
    EXPECT_EQ(error, dos::kErrNotReady);
    ++raised;
  });
  dos::Handle h;
  EXPECT_EQ(dos::Open("D:\\FILE", dos::Access::kRead, &h), dos::kErrNotReady);
  // The handler is told once, and the caller still gets the error code.
  EXPECT_EQ(raised, 1);
}

TEST_F(DosFilesTest, CreatedNamesAreUpperCasedAsWritten) {
  dos::Handle h;
  ASSERT_EQ(dos::Create("zarn!ad.Cfg", 0, &h), dos::kOk);
  size_t done = 0;
  EXPECT_EQ(dos::Write(h, "abc", 3, &done), dos::kOk);
  EXPECT_EQ(dos::Close(h), dos::kOk);
  EXPECT_TRUE(fs::exists(root_ / "cwd" / "ZARN!AD.CFG"));
  // Creating it again under another case empties the same file.
  ASSERT_EQ(dos::Create("Zarn!Ad.cfg", 0, &h), dos::kOk);
  dos::Close(h);
  EXPECT_EQ(fs::file_size(root_ / "cwd" / "ZARN!AD.CFG"), 0u);
  // One entry in the directory shows that the second Create reused the file and did not add a
  // sibling in another case.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "cwd"), fs::directory_iterator()), 1);
  EXPECT_EQ(dos::CreateNew("ZARN!AD.CFG", 0, &h), dos::kErrFileExists);
}

TEST_F(DosFilesTest, OpenReportsDosErrors) {
  Touch(root_ / "cwd" / "DATA.BIN", "hello");
  fs::create_directories(root_ / "cwd" / "ADIR");
  dos::Handle h;
  // A missing last part is "file not found"; a missing directory on the way, or a file used as
  // one, is "path not found".
  EXPECT_EQ(dos::Open("missing.bin", dos::Access::kRead, &h), dos::kErrFileNotFound);
  EXPECT_EQ(dos::Open("NODIR\\DATA.BIN", dos::Access::kRead, &h), dos::kErrPathNotFound);
  EXPECT_EQ(dos::Open("DATA.BIN\\X", dos::Access::kRead, &h), dos::kErrPathNotFound);
  EXPECT_EQ(dos::Open("adir", dos::Access::kRead, &h), dos::kErrAccessDenied);
  EXPECT_EQ(dos::Create("ADIR", 0, &h), dos::kErrAccessDenied);
  EXPECT_EQ(dos::Create("NODIR\\NEW.TXT", 0, &h), dos::kErrPathNotFound);
  ASSERT_EQ(dos::Open("data.bin", dos::Access::kRead, &h), dos::kOk);
  std::string bytes;
  EXPECT_EQ(dos::ReadAll(h, &bytes), dos::kOk);
  EXPECT_EQ(bytes, "hello");
  dos::Close(h);
}

TEST_F(DosFilesTest, OnlyRegularFilesAreReadOrEmptied) {
  alarm(10);  // an open that waits for a FIFO's writer ends the test instead of hanging it
  const fs::path cwd = root_ / "cwd";
  Touch(cwd / "DATA.BIN", "hello");
  fs::create_symlink(cwd / "DATA.BIN", cwd / "LINK.BIN");
  ASSERT_EQ(mkfifo((cwd / "FIFO").c_str(), 0600), 0);
  // Reading this link's target never reaches an end, so it must be turned away at the open.
  fs::create_symlink("/dev/zero", cwd / "ZERO");
  fs::create_directory(cwd / "ADIR");
  // The open column is what OpenRegularFile must return, and create is what Create must return for
  // the same name right after.
  struct {
    const char* name;
    int open, create;
  } cases[] = {
      {"FIFO", dos::kErrReadFault, dos::kErrAccessDenied},
      {"zero", dos::kErrReadFault, dos::kErrAccessDenied},
      {"ADIR", dos::kErrAccessDenied, dos::kErrAccessDenied},
      {"missing.bin", dos::kErrFileNotFound, dos::kOk},
  };
  for (const auto& c : cases) {
    dos::Handle h = -1;
    EXPECT_EQ(dos::OpenRegularFile(c.name, &h), c.open) << c.name;
    EXPECT_EQ(dos::Create(c.name, 0, &h), c.create) << c.name;
    // Only missing.bin can be created, so it is the only case that leaves a handle to close.
    if (c.create == dos::kOk) dos::Close(h);
  }
  dos::Handle h;
  ASSERT_EQ(dos::OpenRegularFile("link.bin", &h), dos::kOk);  // a link to a file is a file
  std::string bytes;
  EXPECT_EQ(dos::ReadAll(h, &bytes), dos::kOk);
  EXPECT_EQ(bytes, "hello");
  dos::Close(h);
  // Cancels the pending alarm, which would otherwise kill the process during a later test.
  alarm(0);
}

// A file made whole: published under its name in one step, never over a file that is there,
// and nothing left behind when it cannot be made.
TEST_F(DosFilesTest, CreateWholePublishesTheWholeFileOrNothing) {
  const fs::path dir = root_ / "cwd";
  EXPECT_EQ(dos::CreateWhole("new.cfg", "text\r\n"), dos::kOk);
  EXPECT_EQ(Contents(dir / "NEW.CFG"), "text\r\n");
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir / "NEW.CFG").permissions(), fs::perms(0666 & ~mask));

  EXPECT_EQ(dos::CreateWhole("new.cfg", "other"), dos::kOk);  // made by another: it stays
  EXPECT_EQ(Contents(dir / "NEW.CFG"), "text\r\n");
  EXPECT_EQ(dos::CreateWhole("gone\\new.cfg", "x"), dos::kErrPathNotFound);
  fs::create_directory(dir / "DIR.CFG");
  EXPECT_EQ(dos::CreateWhole("dir.cfg", "x"), dos::kErrAccessDenied);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2) << "only NEW.CFG and DIR.CFG";
}

// Programs making the file at the same moment: a reader finds no file or one whole text.
TEST_F(DosFilesTest, CreateWholeAtTheSameMomentIsReadWhole) {
  const fs::path path = root_ / "cwd" / "SHARED.CFG";
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done) {
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (text.size() != 64 * 1024 || text.find_first_not_of(text[0]) != std::string::npos) ++wrong;
    }
  });
  std::vector<std::thread> makers;
  for (char c = 'a'; c < 'a' + 16; ++c)
    makers.emplace_back(
        [c] { EXPECT_EQ(dos::CreateWhole("shared.cfg", std::string(64 * 1024, c)), dos::kOk); });
  for (auto& t : makers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Contents(path).size(), 64u * 1024);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "cwd"), {}), 1);
}

// A unique file that a killed program left is removed; the ones this program made stay until
// it deletes them, their handles open or closed, as do another program's and one of a name
// CreateUnique never gives.
TEST_F(DosFilesTest, LeftoverUniqueFilesAreRemovedUnlessHeld) {
  dos::Handle open, closed;
  std::string openName, closedName;
  ASSERT_EQ(dos::CreateUnique("", 0, &open, &openName), dos::kOk);
  ASSERT_EQ(dos::CreateUnique("", dos::kAttrHidden, &closed, &closedName), dos::kOk);
  dos::Close(closed);  // as the launcher's swap file while the child runs
  const fs::path killed = root_ / "cwd" / ".ZS00ABCD";  // private, and nothing holds it
  Touch(killed);
  fs::permissions(killed, fs::perms::owner_read | fs::perms::owner_write);
  Touch(root_ / "cwd" / "ZS00000G");  // no name CreateUnique gives
  Touch(root_ / "cwd" / "ZS000001");  // not private: another program's
  EXPECT_EQ(dos::RemoveLeftoverUniqueFiles(""), 1);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(Host(openName)));
  EXPECT_TRUE(fs::exists(Host(closedName)));
  EXPECT_TRUE(fs::exists(root_ / "cwd" / "ZS00000G"));
  EXPECT_TRUE(fs::exists(root_ / "cwd" / "ZS000001"));
  dos::Close(open);
  // Deleted and made again under the same name (as by another program), a file is not ours.
  EXPECT_EQ(dos::Delete(closedName), dos::kOk);
  Touch(Host(closedName));
  fs::permissions(Host(closedName), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(dos::RemoveLeftoverUniqueFiles(""), 1);
  EXPECT_EQ(dos::Delete(openName), dos::kOk);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "cwd"), {}), 2);
}

TEST_F(DosFilesTest, ReadOnlyFilesOpenForReading) {
  dos::Handle h;
  ASSERT_EQ(dos::Create("RO.TXT", dos::kAttrReadOnly, &h), dos::kOk);
  dos::Close(h);
  // On the host the read-only attribute shows as a missing owner write bit.
  EXPECT_EQ(fs::status(root_ / "cwd" / "RO.TXT").permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_EQ(dos::Open("RO.TXT", dos::Access::kRead, &h), dos::kOk);
  dos::Close(h);
}

TEST_F(DosFilesTest, FindFirstFollowsTheAttributeMask) {
  Touch(root_ / "cwd" / "A.ANS");
  Touch(root_ / "cwd" / "b.ans", "12345");
  Touch(root_ / "cwd" / ".hidden.ans");
  fs::create_directories(root_ / "cwd" / "DIR.ANS");
  // Collects a whole search: d carries its state from FindFirst to each FindNext, and the first
  // code other than kOk ends it.
  auto names = [](std::string_view spec, uint8_t mask) {
    std::vector<std::string> out;
    dos::FindData d;
    for (int e = dos::FindFirst(spec, mask, &d); e == dos::kOk; e = dos::FindNext(&d))
      out.push_back(d.name);
    return out;
  };
  using V = std::vector<std::string>;
  // Mask 0 leaves out the hidden file and the directory. Results come in byte order, so 'A'
  // precedes 'b', and with kAttrAny the '.' name comes first.
  EXPECT_EQ(names("*.ANS", 0), (V{"A.ANS", "b.ans"}));
  EXPECT_EQ(names("*.ans", dos::kAttrAny), (V{".hidden.ans", "A.ANS", "DIR.ANS", "b.ans"}));
  EXPECT_EQ(names("?.*", 0), (V{"A.ANS", "b.ans"}));
  dos::FindData d;
  ASSERT_EQ(dos::FindFirst("B.ANS", dos::kAttrAny, &d), dos::kOk);
  EXPECT_EQ(d.name, "b.ans");
  EXPECT_EQ(d.size, 5u);
  EXPECT_EQ(d.attributes, dos::kAttrArchive);
  ASSERT_EQ(dos::FindFirst("dir.ans", dos::kAttrAny, &d), dos::kOk);
  EXPECT_EQ(d.attributes & dos::kAttrDirectory, dos::kAttrDirectory);
  // With no match, a plain name gives "file not found", a pattern "no more files", and a missing
  // directory "path not found".
  EXPECT_EQ(dos::FindFirst("dir.ans", 0, &d), dos::kErrFileNotFound);
  EXPECT_EQ(dos::FindFirst("NOPE\\*.*", 0, &d), dos::kErrPathNotFound);
  EXPECT_EQ(dos::FindFirst("*.XYZ", 0, &d), dos::kErrNoMoreFiles);
}

TEST_F(DosFilesTest, ChangeDirectoryMovesTheWorkingDirectory) {
  std::string base = root_.string();
  EXPECT_EQ(dos::ChangeDirectory(base + "\\ra\\sub"), dos::kOk);
  EXPECT_EQ(fs::current_path(), root_ / "Ra" / "Sub");
  EXPECT_EQ(dos::ChangeDirectory("..\\NOPE"), dos::kErrPathNotFound);
  setenv("ZARN_DRIVE_D", root_.c_str(), 1);
  EXPECT_EQ(dos::ChangeDirectory("D:\\RA"), dos::kOk);
  std::string dir;
  EXPECT_EQ(dos::CurrentDirectory('D', &dir), dos::kOk);
  EXPECT_EQ(dir, "Ra");
  // D:'s current directory is now Ra, so a name without a backslash after the colon starts there
  // and not at the drive's root.
  EXPECT_EQ(Host("D:sub"), base + "/Ra/Sub");
  EXPECT_EQ(dos::CurrentDirectory('Q', &dir), dos::kErrInvalidDrive);
}

TEST_F(DosFilesTest, ProgramPathIsTheRunningExecutable) {
  // This ties the test to the name of its executable; renaming the build target breaks it.
  EXPECT_EQ(fs::path(dos::ProgramPath()).filename(), "platform_dos_tests");
  dos::SetProgramPathForTest("/x/y/z");
  EXPECT_EQ(dos::ProgramPath(), "/x/y/z");
  dos::SetProgramPathForTest("");
}

TEST(DosEnvironmentTest, BlockIsTheProcessEnvironmentOrTheTestBlock) {
  setenv("ZARN_ENV_PROBE", "1", 1);
  auto block = dos::EnvironmentBlock();
  EXPECT_NE(std::find(block.begin(), block.end(), "ZARN_ENV_PROBE=1"), block.end());
  // The test block replaces the process environment entirely and keeps order and duplicate names.
  dos::SetEnvironmentForTest({"A=1", "A=2"});
  EXPECT_EQ(dos::EnvironmentBlock(), (std::vector<std::string>{"A=1", "A=2"}));
  dos::ResetEnvironmentForTest();
  unsetenv("ZARN_ENV_PROBE");
}

}  // namespace

#include "platform/dos/version.h"

namespace {

TEST(DosVersionTest, FromTheSetting) {
  // A single minor digit counts as tens, so "3.3" means 3.30, and a major number alone gets minor
  // 0. Unset, malformed or too low settings, such as "5." and "1.0", fall back to 5.0.
  struct {
    const char* value;
    int major, minor;
  } cases[] = {{nullptr, 5, 0}, {"6.22", 6, 22}, {"3.3", 3, 30}, {"3.31", 3, 31},
               {"4", 4, 0},     {"x", 5, 0},     {"1.0", 5, 0},  {"5.", 5, 0}};
  for (const auto& c : cases) {
    if (c.value) {
      setenv("ZARN_DOSVER", c.value, 1);
    } else {
      unsetenv("ZARN_DOSVER");
    }
    dos::Version v = dos::DosVersion();
    EXPECT_EQ(v.major, c.major) << (c.value ? c.value : "unset");
    EXPECT_EQ(v.minor, c.minor) << (c.value ? c.value : "unset");
  }
  unsetenv("ZARN_DOSVER");
}

}  // namespace
