// A small X client for black-box window figures: it presses keys through XTest and watches a rectangle of
// the screen until its pixels change, or until text shows in it.
//
//   screen_probe keys  --rect X,Y,W,H [--count N] [--gap MS] [--limit MS] [--key x]
//       one line per key press: milliseconds from the press to the first changed frame in the rectangle
//       ("timeout" when nothing changed within the limit)
//   screen_probe ink   --rect X,Y,W,H [--limit MS]
//       waits until the rectangle holds dark text on a light ground; prints the CLOCK_MONOTONIC time in ns
//   screen_probe frames --rect X,Y,W,H [--limit MS]
//       watches the rectangle for the limit; prints how many times its pixels changed (frames drawn after
//       the first text: a page that settles at once prints 0)
//   screen_probe press KEYSYM... [--gap MS]
//       presses the keys in turn ("ctrl+Home" holds Control), for putting the caret in place
//   screen_probe click X Y
//
// DISPLAY names the X server. Pixels are read through shared memory, so polling every 2 ms costs the
// server little next to the windows it draws.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(2);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Options {
  std::string mode;
  std::vector<std::string> words;
  Rect rect;
  int count = 30;
  int gap_ms = 150;
  int limit_ms = 5000;
  std::string key = "x";
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "screen_probe: %s\n", why.c_str());
  std::exit(2);
}

std::optional<Rect> parse_rect(const std::string& text) {
  Rect r;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) != 4 || r.w <= 0 || r.h <= 0) return {};
  return r;
}

Options parse(int argc, char** argv) {
  if (argc < 2) fail("usage: screen_probe keys|ink|frames|press|click ...");
  Options o;
  o.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + std::string(arg));
      return argv[++i];
    };
    if (arg == "--rect") {
      auto r = parse_rect(value());
      if (!r) fail("--rect wants X,Y,W,H");
      o.rect = *r;
    } else if (arg == "--count") {
      o.count = std::atoi(value().c_str());
    } else if (arg == "--gap") {
      o.gap_ms = std::atoi(value().c_str());
    } else if (arg == "--limit") {
      o.limit_ms = std::atoi(value().c_str());
    } else if (arg == "--key") {
      o.key = value();
    } else {
      o.words.emplace_back(arg);
    }
  }
  return o;
}

// The rectangle's pixels, read into one shared-memory image that every grab reuses.
class Grabber {
 public:
  Grabber(Display* display, Rect rect) : display_(display), rect_(rect) {
    if (!XShmQueryExtension(display)) fail("the X server lacks MIT-SHM");
    const int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, nullptr,
                             &shm_, rect.w, rect.h);
    if (image_ == nullptr) fail("cannot create a shared image");
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) fail("shmget failed");
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    XShmAttach(display, &shm_);
    XSync(display, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);
  }
  ~Grabber() {
    XShmDetach(display_, &shm_);
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
  }
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  std::vector<std::uint32_t> grab() {
    XShmGetImage(display_, DefaultRootWindow(display_), image_, rect_.x, rect_.y, AllPlanes);
    std::vector<std::uint32_t> pixels(static_cast<size_t>(rect_.w) * rect_.h);
    for (int row = 0; row < rect_.h; ++row) {
      std::memcpy(&pixels[static_cast<size_t>(row) * rect_.w], image_->data + static_cast<size_t>(row) * image_->bytes_per_line,
                  static_cast<size_t>(rect_.w) * 4);
    }
    return pixels;
  }

 private:
  Display* display_;
  Rect rect_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
};

int luma(std::uint32_t pixel) {
  const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
  return (r * 299 + g * 587 + b * 114) / 1000;
}

// Text on a page: the commonest brightness is light, and enough pixels are far darker than it.
bool holds_text(const std::vector<std::uint32_t>& pixels) {
  std::array<int, 256> histogram{};
  for (std::uint32_t p : pixels) ++histogram[luma(p)];
  int ground = 0;
  for (int l = 0; l < 256; ++l) {
    if (histogram[l] > histogram[ground]) ground = l;
  }
  if (ground < 150) return false;
  int ink = 0;
  for (int l = 0; l + 100 < ground; ++l) ink += histogram[l];
  return ink >= 40;
}

struct Chord {
  std::vector<KeyCode> modifiers;
  KeyCode key = 0;
};

Chord chord_of(Display* display, const std::string& text) {
  Chord chord;
  std::string rest = text;
  for (auto plus = rest.find('+'); plus != std::string::npos && plus + 1 < rest.size(); plus = rest.find('+')) {
    const std::string name = rest.substr(0, plus);
    const KeySym modifier = name == "ctrl" ? XK_Control_L : name == "shift" ? XK_Shift_L : name == "alt" ? XK_Alt_L : NoSymbol;
    if (modifier == NoSymbol) fail("unknown modifier " + name);
    chord.modifiers.push_back(XKeysymToKeycode(display, modifier));
    rest = rest.substr(plus + 1);
  }
  const KeySym sym = XStringToKeysym(rest.c_str());
  if (sym == NoSymbol) fail("unknown key " + rest);
  chord.key = XKeysymToKeycode(display, sym);
  if (chord.key == 0) fail("no key code for " + rest);
  return chord;
}

void press(Display* display, const Chord& chord) {
  for (KeyCode m : chord.modifiers) XTestFakeKeyEvent(display, m, True, CurrentTime);
  XTestFakeKeyEvent(display, chord.key, True, CurrentTime);
  XTestFakeKeyEvent(display, chord.key, False, CurrentTime);
  for (auto m = chord.modifiers.rbegin(); m != chord.modifiers.rend(); ++m) XTestFakeKeyEvent(display, *m, False, CurrentTime);
  XFlush(display);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int run_keys(Display* display, const Options& o) {
  Grabber grabber(display, o.rect);
  const Chord chord = chord_of(display, o.key);
  for (int i = 0; i < o.count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(o.gap_ms));
    const std::vector<std::uint32_t> before = grabber.grab();
    const auto pressed = Clock::now();
    press(display, chord);
    std::optional<double> changed;
    while (ms_since(pressed) < o.limit_ms) {
      if (grabber.grab() != before) {
        changed = ms_since(pressed);
        break;
      }
      std::this_thread::sleep_for(kPoll);
    }
    if (changed) std::printf("%.2f\n", *changed);
    else std::printf("timeout\n");
    std::fflush(stdout);
  }
  return 0;
}

int run_ink(Display* display, const Options& o) {
  Grabber grabber(display, o.rect);
  const auto start = Clock::now();
  while (ms_since(start) < o.limit_ms) {
    if (holds_text(grabber.grab())) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      return 0;
    }
    std::this_thread::sleep_for(kPoll);
  }
  std::printf("timeout\n");
  return 1;
}

int run_frames(Display* display, const Options& o) {
  Grabber grabber(display, o.rect);
  std::vector<std::uint32_t> last = grabber.grab();
  int changes = 0;
  const auto start = Clock::now();
  while (ms_since(start) < o.limit_ms) {
    std::this_thread::sleep_for(kPoll);
    std::vector<std::uint32_t> now = grabber.grab();
    if (now == last) continue;
    ++changes;
    last = std::move(now);
  }
  std::printf("%d\n", changes);
  return 0;
}

int run_press(Display* display, const Options& o) {
  for (const std::string& key : o.words) {
    press(display, chord_of(display, key));
    std::this_thread::sleep_for(std::chrono::milliseconds(o.gap_ms));
  }
  return 0;
}

int run_click(Display* display, const Options& o) {
  if (o.words.size() != 2) fail("click wants X Y");
  XTestFakeMotionEvent(display, DefaultScreen(display), std::atoi(o.words[0].c_str()), std::atoi(o.words[1].c_str()), CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) fail("cannot open the display");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) fail("the X server lacks XTEST");
  int status = 2;
  if (o.mode == "keys") status = run_keys(display, o);
  else if (o.mode == "ink") status = run_ink(display, o);
  else if (o.mode == "frames") status = run_frames(display, o);
  else if (o.mode == "press") status = run_press(display, o);
  else if (o.mode == "click") status = run_click(display, o);
  else fail("unknown mode " + o.mode);
  XCloseDisplay(display);
  return status;
}
