// Taking the redirections off any parameter text, from its first "<" or ">" on.
// seeds: fuzz/seeds/redirection
// options: -max_len=512
#include "fuzz/support.h"
#include "launch/resolve.h"

namespace {

// A file name is a token: not empty, and none of the delimiters, blanks included.
void CheckName(const std::string& name, bool mayAppend, size_t longest) {
  if (name.empty()) return;
  std::string_view token = name;
  if (mayAppend && token.front() == '>') token.remove_prefix(1);
  FUZZ_CHECK(!token.empty());
  FUZZ_CHECK(name.size() <= longest && token.size() < longest);
  // A token that starts with "/" is a host path, whose "/" separates directories.
  const std::string_view delimiters = token.front() == '/' ? ";,=+\"[]|<> \t" : ";,=+/\"[]|<> \t";
  FUZZ_CHECK(token.find_first_of(delimiters) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string given(reinterpret_cast<const char*>(data), size);
  const size_t start = given.find_first_of("<>");
  if (start == std::string::npos) return 0;

  std::string params = given;
  launch::Redirections names;
  if (!launch::ParseRedirection(&params, start, &names)) {
    FUZZ_CHECK(params == given);
    return 0;
  }
  FUZZ_CHECK(params == given.substr(0, start));
  FUZZ_CHECK(!names.input.empty() || !names.output.empty() || !names.error.empty());
  // A name is at most what follows the first redirection character (an appended one's ">"
  // is one of those).
  const size_t longest = given.size() - start;
  CheckName(names.input, false, longest);
  CheckName(names.output, true, longest);
  CheckName(names.error, true, longest);
  FUZZ_CHECK(names.input.empty() || names.input.front() != '>');
  return 0;
}
