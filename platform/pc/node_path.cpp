#include "platform/pc/node_path.h"

#include <cstdlib>
#include <utility>

namespace pc {

bool ExpandNodeNumber(std::string_view text, std::string_view node, std::string* out) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '%' && next == 'N') {
      if (node.empty()) {
        *out = std::string(text);
        return false;
      }
      result += node;
      ++i;
    } else if (text[i] == '%' && next == '%') {
      result += '%';
      ++i;
    } else {
      result += text[i];
    }
  }
  *out = std::move(result);
  return true;
}

std::string NodeFromEnvironment() {
  const char* value = std::getenv("ZARN_NODE");
  if (!value || !*value) return "";
  const std::string_view text(value);
  if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return "";
  return std::string(text);
}

}  // namespace pc
