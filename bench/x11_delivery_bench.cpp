// Time to deliver text into zenity on a private Xvfb: the clipboard paste and the Unicode
// typing of the X11 desktop against `xdotool type` of the same text, for 100, 1,000 and 10,000
// characters. Each run ends when zenity, after an Enter, printed the whole text; a run whose
// text arrives changed, or not within 120 s, is reported as not intact.
//   ninja -C build x11_delivery_bench && build/bench/x11_delivery_bench
#include <cstdio>

#include "insertion/clipboard_paste.h"
#include "insertion/direct_insert.h"
#include "platform/foreground_memory.h"
#include "platform/utf16.h"
#include "platform/x11/x11_desktop.h"
#include "../tests/platform_x11/x_session.h"

using namespace quillo;
using namespace quillo::testing_x11;

namespace {

std::string text_of(std::size_t characters) {
  const std::u16string pattern = u"Grüße aus Köln, the quick brown fox jumps over 13 lazy dogs. ";
  std::u16string units;
  while (units.size() < characters) units += pattern;
  units.resize(characters);
  return platform::to_utf8(units);
}

struct Run {
  double seconds = 0;
  bool intact = false;
};

template <typename Deliver>
Run deliver_into_zenity(XSession& session, platform::x11::X11Desktop& desktop, const std::string& text,
                        Deliver deliver) {
  Child zenity({"zenity", "--entry", "--title=bench-target"}, session.name());
  Window window = session.wait_for_window("bench-target");
  wait_for([&] {
    desktop.set_foreground_window(window);
    return desktop.foreground_window() == window;
  });
  std::this_thread::sleep_for(300ms);  // the entry takes the focus after the window does
  auto started = std::chrono::steady_clock::now();
  deliver();
  std::string output = zenity.read_output(120s);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.intact = output == text + "\n";
  return run;
}

}  // namespace

int main() {
  XSession session;
  auto desktop = platform::x11::X11Desktop::connect(session.name().c_str());
  if (!desktop) return 1;
  auto platform = platform::LinuxDesktop::platform_of(desktop);
  platform::ForegroundMemory foreground;
  const platform::KeyInput enter[] = {{0x0D, 0, 0}, {0x0D, 0, platform::kKeyUpFlag}};
  auto xdotool = [&](std::vector<std::string> args) {
    Child child(std::move(args), session.name());
    child.wait();
  };

  std::printf("%-8s %-28s %10s %8s\n", "chars", "method", "seconds", "intact");
  for (std::size_t characters : {100, 1000, 10000}) {
    std::string text = text_of(characters);
    struct Method {
      const char* name;
      std::function<void()> deliver;
    };
    std::vector<Method> methods = {
        {"clipboard paste",
         [&] {
           (void)insertion::paste_text_to_focused_inner(*platform, text, foreground);
           desktop->send_input(enter);
         }},
        {"unicode typing", [&] { insertion::type_text_as_unicode_keys(*desktop, text + "\n"); }},
        {"xdotool type --delay 0",
         [&] {
           xdotool({"xdotool", "type", "--delay", "0", "--", text});
           xdotool({"xdotool", "key", "Return"});
         }},
    };
    if (characters <= 1000)
      methods.push_back({"xdotool type (12 ms default)", [&] {
                           xdotool({"xdotool", "type", "--", text});
                           xdotool({"xdotool", "key", "Return"});
                         }});
    for (const Method& method : methods) {
      Run run = deliver_into_zenity(session, *desktop, text, method.deliver);
      std::printf("%-8zu %-28s %10.3f %8s\n", characters, method.name, run.seconds, run.intact ? "yes" : "NO");
      std::fflush(stdout);
    }
  }
  return 0;
}
