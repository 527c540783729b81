/*
 * Checks which temporary directory the environment block names when the process has TMP, TEMP,
 * both or neither. Each case sets the real process variables through a scoped guard, builds the
 * block, and lets the guards restore the host's values before the next case.
 */
#include "platform/dos/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// Sets or removes an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv and unsetenv may invalidate the pointer getenv
    // returned.
    if (const char* old = getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

bool Holds(const std::vector<std::string>& block, const std::string& entry) {
  return std::find(block.begin(), block.end(), entry) != block.end();
}

struct TempCase {
  const char* tmp;
  const char* temp;
  const char* tmpdir;
  const char* added;  // the TEMP entry the block gains, or nullptr for none
};

TEST(EnvironmentBlockTest, AHostWithoutTmpOrTempGetsItsTemporaryDirectory) {
  for (const TempCase& c : {TempCase{nullptr, nullptr, nullptr, "TEMP=/tmp"},
                            TempCase{nullptr, nullptr, "/var/tmp", "TEMP=/var/tmp"},
                            TempCase{nullptr, nullptr, "relative", "TEMP=/tmp"},
                            TempCase{"/data", nullptr, "/var/tmp", nullptr},
                            TempCase{nullptr, "/data", nullptr, nullptr}}) {
    // All three are set or removed in each case, so the host's own values cannot sway the result.
    ScopedEnv tmp("TMP", c.tmp), temp("TEMP", c.temp), tmpdir("TMPDIR", c.tmpdir);
    const std::vector<std::string> block = dos::EnvironmentBlock();
    const size_t temps = std::count_if(
        block.begin(), block.end(), [](const std::string& e) { return e.rfind("TEMP=", 0) == 0; });
    if (c.added) {
      EXPECT_TRUE(Holds(block, c.added)) << c.added;
      EXPECT_EQ(temps, 1u);
    } else {
      // Nothing is added here: TEMP=/data is counted once as the host's own entry, and TMP=/data
      // alone leaves no TEMP entry.
      EXPECT_EQ(temps, c.temp ? 1u : 0u);
    }
  }
}

}  // namespace
