// The page's files, built into the program (the page needs nothing installed beside it):
// the page itself, its style and script, and the terminal widget (xterm.js, from the npm
// registry at build time, pinned by web/package-lock.json).
#pragma once

#include <string_view>

namespace web {

struct Asset {
  std::string_view path;  // as requested: "/", "/page.js", ...
  std::string_view type;  // its Content-Type
  std::string_view body;
};

// The asset of a request path (without the query); null when there is none.
const Asset* FindAsset(std::string_view path);

}  // namespace web
