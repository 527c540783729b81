#include "web/assets.h"

#include <array>

// Each file's bytes, put into the program by the assembler; the build names the files.
#define ZARN_EMBED(name, file)                                                       \
  asm(".section .rodata\n.global " #name "\n.balign 16\n" #name ":\n.incbin \"" file \
      "\"\n"                                                                         \
      ".global " #name "_end\n" #name "_end:\n.byte 0\n.previous\n");                \
  extern "C" const char name[];                                                      \
  extern "C" const char name##_end[];

ZARN_EMBED(zarn_page_html, ZARN_WEB_PAGE_DIR "/index.html")
ZARN_EMBED(zarn_page_css, ZARN_WEB_PAGE_DIR "/page.css")
ZARN_EMBED(zarn_page_js, ZARN_WEB_PAGE_DIR "/page.js")
ZARN_EMBED(zarn_xterm_js, ZARN_XTERM_DIR "/lib/xterm.js")
ZARN_EMBED(zarn_xterm_css, ZARN_XTERM_DIR "/css/xterm.css")

namespace web {
namespace {

std::string_view Bytes(const char* begin, const char* end) {
  return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace

const Asset* FindAsset(std::string_view path) {
  static const std::array<Asset, 5> assets = {{
      {"/", "text/html; charset=utf-8", Bytes(zarn_page_html, zarn_page_html_end)},
      {"/page.css", "text/css; charset=utf-8", Bytes(zarn_page_css, zarn_page_css_end)},
      {"/page.js", "text/javascript; charset=utf-8", Bytes(zarn_page_js, zarn_page_js_end)},
      {"/xterm.js", "text/javascript; charset=utf-8", Bytes(zarn_xterm_js, zarn_xterm_js_end)},
      {"/xterm.css", "text/css; charset=utf-8", Bytes(zarn_xterm_css, zarn_xterm_css_end)},
  }};
  for (const Asset& asset : assets)
    if (asset.path == path) return &asset;
  return nullptr;
}

}  // namespace web
