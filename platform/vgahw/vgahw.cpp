#include "platform/vgahw/vgahw.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/keys.h"
#include "platform/pc/pc.h"
#include "platform/pc/retrace.h"
#include "platform/pc/timer.h"

namespace vgahw {
namespace {

uint8_t mode = 3;

// The DAC: 256 entries, a write index with its component counter and a read index with its
// own, as the hardware keeps them.
Rgb dac[256];
uint8_t writeIndex = 0, writeStep = 0;
uint8_t readIndex = 0, readStep = 0;
uint8_t writeLatch[3] = {0, 0, 0};
bool lastIndexWasRead = false;

uint64_t framesPresented = 0;
uint64_t firstFrameNs = 0, lastFrameNs = 0;
bool presenterInstalled = false;
bool exitHookAdded = false;

// SDL state: absent when there is no display.
bool sdlTried = false;
bool sdlVideo = false;
SDL_Window* window = nullptr;
// Nearest-neighbour column map of the current window width, and the size it was made for.
std::vector<uint16_t> columnOf;
int mappedWidth = -1, mappedHeight = -1;
SDL_Surface* mappedSurface = nullptr;

uint8_t Component(const Rgb& c, int step) {
  return step == 0 ? c.red : step == 1 ? c.green : c.blue;
}

// The BIOS's colours for mode 13h: the 16 text colours and a grey ramp; the rest black.
void LoadDefaultPalette() {
  static const uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                     {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                     {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                     {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 256; ++i) dac[i] = Rgb{};
  for (int i = 0; i < 16; ++i) dac[i] = Rgb{ega[i][0], ega[i][1], ega[i][2]};
  static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) dac[16 + i] = Rgb{greys[i], greys[i], greys[i]};
}

// No window without a display: SDL_VIDEODRIVER dummy or offscreen, or neither an X nor a
// Wayland display and no driver asked for (so a text console is never taken over).
bool VideoDriverIsHeadless() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver == nullptr || *driver == '\0') {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0');
  }
  return SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0;
}

void CloseWindow() {
  if (window != nullptr) SDL_DestroyWindow(window);
  window = nullptr;
  mappedWidth = mappedHeight = -1;
  mappedSurface = nullptr;
}

void WriteStats() {
  const char* path = std::getenv("ZARN_VGA_STATS");
  if (path == nullptr || *path == '\0') return;
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return;
  const double seconds = framesPresented > 1 ? (lastFrameNs - firstFrameNs) / 1e9 : 0.0;
  std::fprintf(f, "frames %llu\nseconds %.6f\n", static_cast<unsigned long long>(framesPresented),
               seconds);
  std::fclose(f);
}

bool displayLost = false;

void AtExit() {
  WriteStats();
  if (!displayLost) {
    CloseWindow();
    if (sdlVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  sdlVideo = false;
}

// The X server went away (shut down, or the connection was killed): Xlib would end the
// program on its own, past the exit path, leaving the terminal raw. End it through the exit
// path instead, as closing the window does, without touching the dead connection again.
int DisplayLost(void*) {
  displayLost = true;
  window = nullptr;
  pc::Terminate(1);
}

void WatchDisplayConnection() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  // SDL loads Xlib itself; its error hook is reached through the same library.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  using IoErrorHandler = int (*)(void*);
  using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
  auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  if (set != nullptr) set(DisplayLost);
}

void OpenWindow() {
  if (window != nullptr) return;
  if (!sdlTried) {
    sdlTried = true;
    if (!VideoDriverIsHeadless()) {
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
      sdlVideo = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
  }
  if (!sdlVideo) return;
  // The window surface straight from the X server's shared memory: a GL renderer behind it
  // would cost more than the whole intro (on a software GL many times more).
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  window = SDL_CreateWindow("zarnintro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                            SDL_WINDOW_RESIZABLE);
  if (window == nullptr) return;
  SDL_SetWindowMinimumSize(window, kWidth, kHeight);
  WatchDisplayConnection();
}

// PC scan codes (set 1) of the keys the window can send. The characters of a key come from
// the US keyboard (pc::CharacterKeyOf) or, for the keys of control codes, kControlKeys; a
// key with neither is extended (ASCII 0, as the BIOS gives it).
struct WindowKey {
  SDL_Scancode sdl;
  uint8_t scan;
};
constexpr WindowKey kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_KP_ENTER, 28},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_HOME, 71},
    {SDL_SCANCODE_UP, 72},
    {SDL_SCANCODE_PAGEUP, 73},
    {SDL_SCANCODE_LEFT, 75},
    {SDL_SCANCODE_RIGHT, 77},
    {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_DOWN, 80},
    {SDL_SCANCODE_PAGEDOWN, 81},
    {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_DELETE, 83},
};
// The keys of control codes: Escape, Backspace, Tab (Shift-Tab is extended) and Enter.
constexpr pc::CharacterKey kControlKeys[] = {{1, 27, 27}, {14, 8, 8}, {15, 9, 0}, {28, 13, 13}};

// The characters of a key; null for an extended key.
const pc::CharacterKey* CharactersOf(uint8_t scan) {
  if (const pc::CharacterKey* k = pc::CharacterKeyOf(scan)) return k;
  for (const pc::CharacterKey& k : kControlKeys)
    if (k.scan == scan) return &k;
  return nullptr;
}

void KeyDown(const SDL_Keysym& key) {
  uint8_t ascii = 0, scan = 0;
  if (WindowKeyToPc(key.scancode, key.mod, ascii, scan)) pc::PushKey(ascii, scan);
}

void PumpEvents() {
  if (!sdlVideo) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_KEYDOWN) {
      KeyDown(event.key.keysym);
    } else if (event.type == SDL_QUIT ||
               (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      pc::PushKey(27, 1);  // closing the window is Escape
    }
  }
}

// Scales the picture into the window's own surface: the largest 4:3 area, centred, each
// window pixel taking the nearest picture pixel (mode 13h's pixels are taller than wide).
// Drawing straight into the surface keeps the cost of a frame to one pass over the window.
void Draw() {
  if (window == nullptr) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
  const int w = surface->w, h = surface->h;
  SDL_Rect dest{0, 0, w, h};
  if (w * 3 > h * 4) {
    dest.w = h * 4 / 3;
    dest.x = (w - dest.w) / 2;
  } else {
    dest.h = w * 3 / 4;
    dest.y = (h - dest.h) / 2;
  }
  if (dest.w < 1 || dest.h < 1) return;
  const bool resized = w != mappedWidth || h != mappedHeight || surface != mappedSurface;
  if (resized) {
    columnOf.resize(dest.w);
    for (int x = 0; x < dest.w; ++x) columnOf[x] = static_cast<uint16_t>(x * kWidth / dest.w);
    mappedWidth = w;
    mappedHeight = h;
    mappedSurface = surface;
  }
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    // Six bits to eight: the top bits repeat into the low ones, so 63 is full white.
    const auto eight = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
    colours[i] =
        SDL_MapRGB(surface->format, eight(dac[i].red), eight(dac[i].green), eight(dac[i].blue));
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* base = static_cast<uint8_t*>(surface->pixels);
  if (resized) {
    // The black bars beside or above the picture.
    for (int y = 0; y < h; ++y) std::memset(base + y * surface->pitch, 0, w * 4u);
  }
  int lastSource = -1;
  uint32_t* lastRow = nullptr;
  for (int y = 0; y < dest.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(base + (dest.y + y) * surface->pitch) + dest.x;
    const int source = y * kHeight / dest.h;
    if (source == lastSource) {
      std::memcpy(row, lastRow, dest.w * 4u);
      continue;
    }
    const uint8_t* src = videoMemory + source * kWidth;
    for (int x = 0; x < dest.w; ++x) row[x] = colours[src[columnOf[x]]];
    lastSource = source;
    lastRow = row;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window);
}

void MaybeWriteShot(uint64_t frame) {
  static const char* dir = std::getenv("ZARN_VGA_SHOTS");
  static const char* frames = std::getenv("ZARN_VGA_SHOT_FRAMES");
  if (dir == nullptr || frames == nullptr || *dir == '\0') return;
  if (!FrameListContains(frames, frame)) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame));
  WritePng(std::string(dir) + name);
}

void PresentAtRetrace() {
  Present();
}

// PNG pieces.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

bool WindowKeyToPc(int sdlScancode, unsigned modifiers, uint8_t& ascii, uint8_t& scan) {
  for (const WindowKey& key : kKeys) {
    if (key.sdl != sdlScancode) continue;
    scan = key.scan;
    const pc::CharacterKey* k = CharactersOf(key.scan);
    if (!k) {
      ascii = 0;
      return true;
    }
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool letter = k->plain >= 'a' && k->plain <= 'z';
    char ch = shift ? k->shifted : k->plain;
    if (letter && (modifiers & KMOD_CAPS)) ch = shift ? k->plain : k->shifted;
    if (letter && (modifiers & KMOD_ALT)) {
      ascii = 0;  // Alt+letter: extended, the letter's scan code
    } else if (letter && (modifiers & KMOD_CTRL)) {
      ascii = static_cast<uint8_t>(k->plain - 'a' + 1);
    } else {
      ascii = static_cast<uint8_t>(ch);
    }
    return true;
  }
  return false;
}

void SetMode(uint8_t newMode) {
  mode = newMode;
  if (!exitHookAdded) {
    exitHookAdded = true;
    pc::AddExitHook(AtExit);
  }
  if (mode == 0x13) {
    std::memset(videoMemory, 0, sizeof videoMemory);
    LoadDefaultPalette();
    writeIndex = writeStep = readIndex = readStep = 0;
    OpenWindow();
    if (!presenterInstalled) {
      pc::AddRetraceHook(PresentAtRetrace);
      presenterInstalled = true;
    }
  } else {
    if (presenterInstalled) {
      pc::RemoveRetraceHook(PresentAtRetrace);
      presenterInstalled = false;
    }
    CloseWindow();
    PumpEvents();
  }
}

uint8_t Mode() {
  return mode;
}

void OutPort(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C7:
      readIndex = value;
      readStep = 0;
      lastIndexWasRead = true;
      break;
    case 0x3C8:
      writeIndex = value;
      writeStep = 0;
      lastIndexWasRead = false;
      break;
    case 0x3C9:
      writeLatch[writeStep] = value & 0x3F;
      if (++writeStep == 3) {
        dac[writeIndex] = Rgb{writeLatch[0], writeLatch[1], writeLatch[2]};
        ++writeIndex;
        writeStep = 0;
      }
      break;
    default:
      break;
  }
}

uint8_t InPort(uint16_t port) {
  switch (port) {
    case 0x3C7:
      return lastIndexWasRead ? 3 : 0;  // DAC state: 3 reading, 0 writing
    case 0x3C8:
      return writeIndex;
    case 0x3C9: {
      const uint8_t v = Component(dac[readIndex], readStep);
      if (++readStep == 3) {
        ++readIndex;
        readStep = 0;
      }
      return v;
    }
    case 0x3DA:
      return pc::InVerticalRetrace() ? 0x08 | 0x01 : 0x00;
    default:
      return 0xFF;
  }
}

Rgb DacEntry(uint8_t index) {
  return dac[index];
}

void Present() {
  const uint64_t frame = framesPresented++;
  lastFrameNs = pc::ClockNanoseconds();
  if (frame == 0) firstFrameNs = lastFrameNs;
  PumpEvents();
  Draw();
  MaybeWriteShot(frame);
}

uint64_t FramesPresented() {
  return framesPresented;
}
bool WindowOpen() {
  return window != nullptr;
}

std::vector<uint8_t> EncodePng(const uint8_t* pixels, const Rgb* palette) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, kWidth);
  Put32(header, kHeight);
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, indexed, no interlace
  Chunk(out, "IHDR", header);
  std::vector<uint8_t> plte;
  for (int i = 0; i < 256; ++i) {
    for (uint8_t v : {palette[i].red, palette[i].green, palette[i].blue}) {
      plte.push_back(static_cast<uint8_t>((v << 2) | (v >> 4)));
    }
  }
  Chunk(out, "PLTE", plte);
  // Rows with filter byte 0, in stored deflate blocks of at most 65535 bytes.
  std::vector<uint8_t> raw;
  for (int y = 0; y < kHeight; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels + y * kWidth, pixels + (y + 1) * kWidth);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t pos = 0; pos < raw.size();) {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, b << 16 | a);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

bool WritePng(const std::string& path) {
  const std::vector<uint8_t> png = EncodePng(videoMemory, dac);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

bool FrameListContains(std::string_view list, uint64_t frame) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    uint64_t a = 0, b = 0, step = 1;
    size_t i = 0;
    auto number = [&](uint64_t& out) {
      const size_t begin = i;
      out = 0;
      while (i < item.size() && item[i] >= '0' && item[i] <= '9')
        out = out * 10 + (item[i++] - '0');
      return i > begin;
    };
    if (!number(a)) continue;
    b = a;
    if (i < item.size() && item[i] == '-') {
      ++i;
      if (!number(b)) continue;
      if (i < item.size() && item[i] == '/') {
        ++i;
        if (!number(step) || step == 0) continue;
      }
    }
    if (i != item.size()) continue;  // malformed items select nothing
    if (frame >= a && frame <= b && (frame - a) % step == 0) return true;
  }
  return false;
}

}  // namespace vgahw
