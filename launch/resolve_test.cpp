#include "launch/resolve.h"

#include <gtest/gtest.h>

#include "launch/state.h"
#include "launch/test_support.h"
#include "platform/dos/files.h"

namespace {

using launch_test::fs::path;

// Provides the files on which the expected flags depend. Adding a NOFILE.TXT or a NODIR here would
// turn the rows for missing names into matches.
class ResolveTest : public launch_test::LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    Write(cwd_ / "FILE.TXT");
    Write(cwd_ / "SUB" / "INNER.COM");
    launch_test::fs::create_directories(root_ / "ddrive" / "TOOLS");
    Write(root_ / "ddrive" / "TOOLS" / "X.COM");
  }
  // "@" in an expected name stands for the working directory, "^" for its parent.
  std::string Expand(std::string s) const {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, Here());
    for (size_t at; (at = s.find('^')) != std::string::npos;) s.replace(at, 1, Dos(root_) + "\\");
    return s;
  }
};

// Results are sums of flag bits: 0x2026 is extension (2), name (4), file matched (0x20) and the
// archive attribute 0x20 shifted up by 8 (0x2000). A directory's attribute 0x10 becomes 0x1000 in
// the same way. In an error row the full name has to come back empty.
TEST_F(ResolveTest, ParseFileSpecFlagsAndErrors) {
  struct Case {
    std::string spec;
    uint16_t opts;
    int result;
    std::string full;
  };
  // Sits exactly on the length limit: followed by "F" it passes the length check and fails with
  // -2, while one more backslash in front makes 67 characters and gives -5.
  const std::string longDir = "\\" + std::string(64, 'A') + "\\";  // 66 characters
  const Case cases[] = {
      {"FILE.TXT", 0, 0x2026, "@FILE.TXT"},  // name, extension, file matched, archive
      {" \tfile.txt", 0, 0x2026, "@file.txt"},
      {"NOFILE.TXT", 0, 0x0006, "@NOFILE.TXT"},
      {"SUB", 0, 0x1008, "@SUB\\"},  // a matched directory becomes the path
      {"SUB", 1, 0x0004, "@SUB"},    // ... unless opts bit 0
      {"SUB\\", 0, 0x1008, "@SUB\\"},
      {"sub/inner.com", 0, 0x202E, "@SUB\\inner.com"},
      {"*.COM", 0, 0x0007, "@*.COM"},  // wildcards: nothing looked up
      {"SU?\\X", 0, -2, ""},
      {"TOOLONGNAME.TEXT", 0, 0x0006, "@TOOLONGN.TEX"},
      {"FOO.", 0, 0x0006, "@FOO."},
      {".X", 0, 0x0002, "@.X"},
      {".", 0, 0x1008, "@"},
      {"..", 0, 0x1008, "^"},
      {"SUB\\...", 0, 0x1008, "^"},  // two levels up
      {"..X", 0, -3, ""},
      {"1:FOO", 0, -4, ""},
      {"Q:FOO", 0, -1, ""},  // no such drive
      {"A:FOO", 0, -6, ""},  // no medium: the critical error, never shown
      {"d:\\tools\\x.com", 0, 0x203E, "D:\\TOOLS\\x.com"},  // the letter upper-cased
      {"D:\\TOOLS", 0, 0x1018, "D:\\TOOLS\\"},
      {"D:X.COM", 0, 0x0016, "D:\\X.COM"},
      {"D:\\", 0, 0x1018, "D:\\"},  // a root: no attributes read
      {"NODIR\\FOO", 0, -2, ""},
      {longDir + "F", 0, -2, ""},  // 66 characters: checked, and missing
      {"\\" + longDir + "F", 0, -5, ""},
      {std::string(63, 'B') + "\\...", 0, -5, ""},  // the dots grow it beyond 66
  };
  for (const Case& c : cases) {
    launch::FileSpec parts;
    EXPECT_EQ(launch::ParseFileSpec(c.spec, c.opts, &parts), c.result) << c.spec;
    EXPECT_EQ(parts.full, Expand(c.full)) << c.spec;
    // The current directories are those of before.
    EXPECT_EQ(launch_test::fs::current_path(), cwd_) << c.spec;
    // Some rows name drive D, which has a current directory of its own; the empty string stands
    // for its root.
    std::string d;
    EXPECT_EQ(dos::CurrentDirectory('D', &d), dos::kOk);
    EXPECT_EQ(d, "") << c.spec;
  }
}

TEST_F(ResolveTest, ParseFileSpecGivesTheParts) {
  launch::FileSpec parts;
  // The file need not exist, since drive, directory, name and extension bits already make the
  // result positive. ABCDEFGHIJ is cut to eight characters, .COMX to the dot and three.
  ASSERT_GT(launch::ParseFileSpec("D:\\TOOLS\\ABCDEFGHIJ.COMX", 0, &parts), 0);
  EXPECT_EQ(parts.drive, "D:");
  EXPECT_EQ(parts.dir, "\\TOOLS\\");
  EXPECT_EQ(parts.name, "ABCDEFGH");
  EXPECT_EQ(parts.ext, ".COM");
}

// The counting handler has to stay silent during ParseFileSpec and then fire once on the plain
// Open of the same name, which shows that it is in place again.
TEST_F(ResolveTest, ParseFileSpecPutsBackTheCriticalErrorHandler) {
  // The lambda captures nothing, so the counter must be static to be reachable from it. The
  // assignment below clears it when the test is repeated within one process.
  static int raised = 0;
  raised = 0;
  dos::SetCriticalErrorHandler([](char, int) { ++raised; });
  launch::FileSpec parts;
  EXPECT_EQ(launch::ParseFileSpec("A:FOO", 0, &parts), -6);
  EXPECT_EQ(raised, 0);
  dos::Handle h;
  dos::Open("A:FOO", dos::Access::kRead, &h);
  EXPECT_EQ(raised, 1);
  // Takes the counting handler out, so that later tests do not run with it.
  dos::SetCriticalErrorHandler(nullptr);
}

// The files cover the branches of the search: FOO.BAT beside FOO.TXT for batch files, DATA for a
// file that is no program, PROG for a host script, EDIT.COM beside EDIT.EXE for the order of
// extensions. D:\DOS has to stay without an EDIT, so that a name with that directory fails
// although PATH would find one.
class FindProgramTest : public ResolveTest {
 protected:
  void SetUp() override {
    ResolveTest::SetUp();
    Write(cwd_ / "COMMAND.COM");
    Write(cwd_ / "FOO.BAT");
    Write(cwd_ / "FOO.TXT");
    Write(cwd_ / "DATA");
    Script(cwd_ / "PROG", "exit 0");
    Write(cwd_ / "BIN1" / "OTHER.COM");
    Write(cwd_ / "BIN2" / "EDIT.COM");
    Write(cwd_ / "BIN2" / "EDIT.EXE");
    launch_test::fs::create_directories(root_ / "ddrive" / "DOS");
  }
};

TEST_F(FindProgramTest, KindsAndQualifiedNames) {
  struct Case {
    std::string name;
    std::string path;
    int kind;
    std::string found;
  };
  const std::string hostBin2 = (cwd_ / "BIN2").string();
  std::string longPath;  // 4 KB of directories without the program
  while (longPath.size() < 4096)
    longPath += "/nonexistent/" + std::to_string(longPath.size()) + ":";
  const Case cases[] = {
      {"COMMAND", "", 1, "@COMMAND.COM"},
      {"FOO.BAT", "", 2, "@FOO.BAT"},
      {"foo", "", 2, "@foo.BAT"},
      {"FOO.TXT", "", 1, "@FOO.TXT"},
      {"PROG", "", 1, "@PROG"},  // a host program without extension
      {"DATA", "", 0, "@DATA"},  // a file that is no program
      {"*.COM", "", -3, "@*.COM"},
      {"SUB\\", "", -3, "@SUB\\"},
      {"Q:FOO", "", -1, ""},
      {"", "", -7, ""},
      // An empty element, one ending in "/" and a missing directory are passed over; the
      // extensions in order within each directory.
      {"EDIT", "PATH=NOPE;;BIN1/;BIN2", 1, "@BIN2\\EDIT.COM"},
      {"edit.exe", "PATH=NOPE;;BIN1/;BIN2", 1, "@BIN2\\edit.exe"},
      {"EDIT", "PATH=/nonexistent:" + hostBin2, 1, "@BIN2\\EDIT.COM"},  // a Linux PATH
      // A host's PATH of any length is searched whole.
      {"EDIT", "PATH=" + longPath + hostBin2, 1, "@BIN2\\EDIT.COM"},
      {"FOO", "PATH=BIN2", 2, "@FOO.BAT"},                 // the current directory first
      {"D:\\DOS\\EDIT", "PATH=BIN2", 0, "D:\\DOS\\EDIT"},  // a directory given: no PATH
      {"D:EDIT", "PATH=BIN2", 0, "D:\\EDIT"},              // a drive given: no PATH
      {"NOPE", "PATH=BIN1;BIN2", 0, "@NOPE"},
  };
  for (const Case& c : cases) {
    Env(c.path.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.path});
    std::string name = c.name;
    EXPECT_EQ(launch::FindProgram(&name), c.kind) << c.name << " " << c.path;
    EXPECT_EQ(name, Expand(c.found)) << c.name << " " << c.path;
  }
}

TEST_F(FindProgramTest, EmptyNameRunsAKnownCommandProcessor) {
  launch::state.comspecPath = "C:\\COMMAND.COM";
  std::string name;
  EXPECT_EQ(launch::FindProgram(&name), 3);
}

TEST_F(FindProgramTest, CommandProcessorFromComspec) {
  struct Case {
    std::vector<std::string> env;
    std::string path;
    std::string params;
  };
  const std::string script = (cwd_ / "SHELL").string();
  Script(script, "exit 0");
  const Case cases[] = {
      {{}, "@COMMAND.COM", ""},  // unset: COMMAND.COM along the search
      {{"COMSPEC=" + Here() + "COMMAND.COM /E:1024"}, "@COMMAND.COM", "/E:1024 "},
      {{"COMSPEC= \tCOMMAND.COM/E:1 /P"}, "@COMMAND.COM", "/E:1 /P "},
      {{"COMSPEC=COMMAND.COM   "}, "@COMMAND.COM", ""},
      {{"COMSPEC=" + script}, "@SHELL", ""},  // a host path keeps its "/"
      {{"COMSPEC=" + script + " -i"}, "@SHELL", "-i "},
      {{"COMSPEC=NOTHERE.COM /X"}, "@COMMAND.COM", ""},  // not found: the fallback
      {{"COMSPEC=D:\\NODIR\\CMD.COM"}, "", ""},          // a failed check: no fallback
      {{"COMSPEC=OTHER.COM", "PATH=BIN1"}, "@BIN1\\OTHER.COM", ""},
  };
  for (const Case& c : cases) {
    Env(c.env);
    launch::ResetLauncher();
    launch::FindCommandProcessor();
    std::string label = c.env.empty() ? "unset" : c.env[0];
    EXPECT_EQ(launch::state.comspecPath, Expand(c.path)) << label;
    EXPECT_EQ(launch::state.comspecParams, c.params) << label;
  }
}

TEST_F(FindProgramTest, CommandProcessorIsKeptOnceFound) {
  launch::FindCommandProcessor();
  EXPECT_EQ(launch::state.comspecPath, Here() + "COMMAND.COM");
  Env({"COMSPEC=FOO.TXT /Y"});
  launch::FindCommandProcessor();
  EXPECT_EQ(launch::state.comspecPath, Here() + "COMMAND.COM");
  EXPECT_EQ(launch::state.comspecParams, "");
}

TEST_F(FindProgramTest, NoCommandProcessorAnywhere) {
  launch_test::fs::remove(cwd_ / "COMMAND.COM");
  launch::FindCommandProcessor();
  EXPECT_EQ(launch::state.comspecPath, "");
  Write(cwd_ / "COMMAND.COM");  // searched again at the next launch
  launch::FindCommandProcessor();
  EXPECT_EQ(launch::state.comspecPath, Here() + "COMMAND.COM");
}

TEST_F(FindProgramTest, ComposedCommands) {
  struct Case {
    std::string comspec;
    std::string program, params;
    uint16_t result;
    std::string runs, with;
  };
  const Case cases[] = {
      {"@COMMAND.COM", "FOO.BAT", "X", 0, "@COMMAND.COM", "/c @FOO.BAT X"},
      {"@COMMAND.COM /E:1024", "FOO", "X", 0, "@COMMAND.COM", "/E:1024 /c @FOO.BAT X"},
      {"@COMMAND.COM /E:1024", "", "/K", 0, "@COMMAND.COM", "/E:1024 /K"},
      {"@COMMAND.COM", "prog", "A B", 0, "@prog", "A B"},
      {"@COMMAND.COM", "PROG", "A <IN >OUT", 0, "@PROG", "A "},
      {"@COMMAND.COM", "NOPE", "", 0x0200, "", ""},
      {"@COMMAND.COM", "Q:NOPE", "", 0x0201, "", ""},
      {"@COMMAND.COM", "NODIR\\X", "", 0x0202, "", ""},
      {"@COMMAND.COM", "*.COM", "", 0x0203, "", ""},
      {"@COMMAND.COM", "5:X", "", 0x0204, "", ""},
      {"@COMMAND.COM", "A:X", "", 0x0206, "", ""},
      {"D:\\NODIR\\CMD.COM", "", "", 0x0207, "", ""},
      {"D:\\NODIR\\CMD.COM", "FOO.BAT", "", 0x0207, "", ""},
      {"@COMMAND.COM", "PROG", "A >X >Y", 0x0600, "", ""},
  };
  for (const Case& c : cases) {
    Env({"COMSPEC=" + Expand(c.comspec)});
    launch::ResetLauncher();
    std::string program = c.program, params = c.params;
    launch::Redirections names;
    uint16_t result = launch::ComposeCommand(&program, &params, &names);
    EXPECT_EQ(result, c.result) << c.program << " " << c.params;
    if (result != 0) continue;
    EXPECT_EQ(program, Expand(c.runs)) << c.program;
    EXPECT_EQ(params, Expand(c.with)) << c.program;
  }
}

// A "/" at the front belongs to a host path, which is kept whole, but within a DOS name it ends
// the name: C:\OUT/X gives C:\OUT. Of ">>" the second sign stays in front of the name as the mark
// for appending.
TEST(ParseRedirectionTest, Streams) {
  struct Case {
    std::string params;
    bool ok;
    std::string left, input, output, error;
  };
  const Case cases[] = {
      {"A <IN.TXT >>OUT.TXT", true, "A ", "IN.TXT", ">OUT.TXT", ""},
      {"A >OUT.TXT B", true, "A ", "", "OUT.TXT", ""},  // text after the last one dropped
      {"A>OUT", true, "A", "", "OUT", ""},
      {"A < \tIN.TXT", true, "A ", "IN.TXT", "", ""},
      {"A >&ERR.TXT", true, "A ", "", "", "ERR.TXT"},
      {"A >&>ERR.TXT", true, "A ", "", "", ">ERR.TXT"},
      {"A <I >O >&E", true, "A ", "I", "O", "E"},
      {"A >OUT,B <IN", true, "A ", "", "OUT", ""},  // a delimiter ends the name
      {"A >/tmp/out.txt", true, "A ", "", "/tmp/out.txt", ""},
      {"A >C:\\OUT/X", true, "A ", "", "C:\\OUT", ""},
      {"A >X >Y", false, "", "", "", ""},  // standard output twice
      {"A >X >>Y", false, "", "", "", ""},
      {"A <X <Y", false, "", "", "", ""},
      {"A >", false, "", "", "", ""},
      {"A > <X", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string params = c.params;
    launch::Redirections names;
    // The start position must point at a redirection sign, so a new row needs at least one "<" or
    // ">".
    EXPECT_EQ(launch::ParseRedirection(&params, params.find_first_of("<>"), &names), c.ok)
        << c.params;
    if (!c.ok) continue;
    EXPECT_EQ(params, c.left) << c.params;
    EXPECT_EQ(names.input, c.input) << c.params;
    EXPECT_EQ(names.output, c.output) << c.params;
    EXPECT_EQ(names.error, c.error) << c.params;
  }
}

TEST_F(ResolveTest, TempDirCandidates) {
  launch_test::fs::create_directories(cwd_ / "TMPDIR");
  struct Case {
    std::vector<std::string> env;
    std::string dir;
  };
  // A directory no one may write to, root included.
  const std::string readOnly = "TEMP=/proc/1";
  // A host's name, used as it stands: no DOS name rules, no length of a DOS path.
  const std::string longName = (cwd_ / ("zarn-tmp-4k2j9x" + std::string(60, 'q'))).string();
  launch_test::fs::create_directories(longName);
  const Case cases[] = {
      {{"TMP=TMPDIR"}, "@TMPDIR\\"},  // completed with its backslash
      {{"TMP=TMPDIR\\"}, "@TMPDIR\\"},
      {{"TMP=NOPE", "TEMP=D:\\TOOLS"}, "D:\\TOOLS\\"},
      {{"TMP=FILE.TXT", "TEMP=D:\\"}, "D:\\"},  // a file is no directory
      {{"TMP=" + longName}, longName + "/"},
      {{readOnly, "TMPDIR=D:\\TOOLS"}, "D:\\TOOLS\\"},
      {{readOnly}, "/tmp/"},  // never the current directory or the root
      {{}, "/tmp/"},
  };
  for (const Case& c : cases) {
    Env(c.env);
    std::string dir;
    EXPECT_TRUE(launch::FindTempDir(&dir));
    EXPECT_EQ(dir, Expand(c.dir)) << (c.env.empty() ? "" : c.env[0]);
  }
  launch::SetSystemTempDirForTest(longName + "/gone");
  Env({readOnly});
  std::string dir;
  EXPECT_FALSE(launch::FindTempDir(&dir));
  launch::SetSystemTempDirForTest("");
}

TEST_F(ResolveTest, NoTempDirWhenTheDriveIsNotReady) {
  setenv("ZARN_DRIVE_C", "notready", 1);
  launch::SetSystemTempDirForTest("C:\\TMP");
  std::string dir;
  EXPECT_FALSE(launch::FindTempDir(&dir));
  bool unique = false;
  EXPECT_FALSE(launch::SwapFileName(&dir, &unique));
  launch::SetSystemTempDirForTest("");
}

TEST_F(ResolveTest, SwapFileNames) {
  Env({"TMP=D:\\TOOLS"});
  std::string name;
  bool unique = false;
  ASSERT_TRUE(launch::SwapFileName(&name, &unique));  // DOS 5: create-unique
  EXPECT_TRUE(unique);
  EXPECT_EQ(name, "D:\\TOOLS\\");

  // Create-unique came with DOS 3.0, so below that the name is searched for; in a directory
  // without such files the first one is free.
  setenv("ZARN_DOSVER", "2.11", 1);
  const path dir = root_ / "ddrive" / "TOOLS";
  ASSERT_TRUE(launch::SwapFileName(&name, &unique));
  EXPECT_FALSE(unique);
  EXPECT_EQ(name, "D:\\TOOLS\\$$AAAAAA.AAA");
  Write(dir / "$$AAAAAA.AAA");
  Write(dir / "$$AAAAAA.AAB");
  ASSERT_TRUE(launch::SwapFileName(&name, &unique));
  EXPECT_EQ(name, "D:\\TOOLS\\$$AAAAAA.AAC");
  // A letter that has reached Z stays there, so AAZ is followed by ABZ and not by ABA. With AAA to
  // AAZ and ABZ taken, ACZ is the next one free.
  for (char c = 'C'; c <= 'Z'; ++c) Write(dir / (std::string("$$AAAAAA.AA") + c));
  Write(dir / "$$AAAAAA.ABZ");
  ASSERT_TRUE(launch::SwapFileName(&name, &unique));
  EXPECT_EQ(name, "D:\\TOOLS\\$$AAAAAA.ACZ");
}

TEST_F(ResolveTest, SwapFileNamesRollOverThePeriod) {
  setenv("ZARN_DOSVER", "2.0", 1);
  Env({"TMP=D:\\TOOLS"});
  const path dir = root_ / "ddrive" / "TOOLS";
  // Once the extension is ZZZ the last character of the name counts on.
  std::string ext = "AAA";
  Write(dir / "$$AAAAAA.AAA");
  while (ext != "ZZZ") {
    // Raises the last letter still below Z, in the order of the search: AAA to AAZ, ABZ to AZZ,
    // BZZ to ZZZ. These 76 files use up the extensions tried with the first name.
    int k = ext[2] < 'Z' ? 2 : ext[1] < 'Z' ? 1 : 0;
    ++ext[k];
    Write(dir / ("$$AAAAAA." + ext));
  }
  std::string name;
  bool unique = false;
  ASSERT_TRUE(launch::SwapFileName(&name, &unique));
  // The extension stays at ZZZ while the last A of the name turns into B.
  EXPECT_EQ(name, "D:\\TOOLS\\$$AAAAAB.ZZZ");
}

}  // namespace
