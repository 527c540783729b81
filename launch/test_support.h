// Shared pieces of the launcher's tests: a scratch directory as the working directory (on
// drive C:, which is the host's root), a second drive D:, a drive A: without a medium, an
// empty environment block and no command processor known yet.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launch/resolve.h"
#include "launch/state.h"
#include "platform/dos/environment.h"
#include "platform/pc/program_end.h"

namespace launch_test {

namespace fs = std::filesystem;

using pc::test::ExitCodeOf;
using pc::test::ProgramEnded;
using pc::test::ThrowOnTerminate;

class LaunchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zarn-launch-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "cwd");
    fs::create_directories(root_ / "ddrive");
    oldDir_ = fs::current_path();
    fs::current_path(root_ / "cwd");
    cwd_ = fs::current_path();
    for (const char* v : {"ZARN_DRIVE_A", "ZARN_DRIVE_C", "ZARN_DRIVE_D", "ZARN_DOSVER"})
      unsetenv(v);
    setenv("ZARN_DRIVE_D", (root_ / "ddrive").c_str(), 1);
    setenv("ZARN_DRIVE_A", "notready", 1);
    dos::SetEnvironmentForTest({});
    launch::ResetLauncher();
  }
  void TearDown() override {
    fs::current_path(oldDir_);
    fs::remove_all(root_);
    for (const char* v : {"ZARN_DRIVE_A", "ZARN_DRIVE_C", "ZARN_DRIVE_D", "ZARN_DOSVER"})
      unsetenv(v);
    dos::ResetEnvironmentForTest();
    launch::ResetLauncher();
  }

  // The DOS name of a host path on drive C: (the host's root).
  static std::string Dos(const fs::path& host) {
    std::string s = "C:" + host.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
  }
  // The working directory as DOS qualifies it, with its final "\".
  std::string Here() const { return Dos(cwd_) + "\\"; }

  static void Write(const fs::path& p, const std::string& bytes = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A shell script the host can run.
  static void Script(const fs::path& p, const std::string& body) {
    Write(p, "#!/bin/sh\n" + body + "\n");
    chmod(p.c_str(), 0755);
  }
  static void Env(std::vector<std::string> entries) { dos::SetEnvironmentForTest(entries); }

  fs::path root_, oldDir_, cwd_;
};

}  // namespace launch_test
