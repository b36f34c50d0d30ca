/*
 * Gives tests real windows to act on: a top-level window with one control, owned by a thread that
 * pumps its messages, plus hidden windows and a check of window regions. The constructor returns
 * once both windows exist; after that, work reaches the thread as messages to the top window,
 * whose procedure runs a task or blocks on an event. A hang lasts until resume(), which the
 * destructor also calls.
 */
#include "tests/platform_win32/win32_scene.h"

#include <algorithm>
#include <vector>

namespace quillo::platform::win32::testing {
namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT kHang = WM_APP + 2;
const wchar_t* const kTopClass = L"QuilloTestTop";

LRESULT CALLBACK top_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // The message carries only a pointer to the caller's task, so it must be sent and not posted:
  // the sender then waits and the task stays alive.
  if (message == kRunTask) {
    (*reinterpret_cast<const std::function<void()>*>(l))();
    return 0;
  }
  if (message == kHang) {
    ::WaitForSingleObject(reinterpret_cast<HANDLE>(l), INFINITE);
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

void register_top_class() {
  // A static local runs its initializer once, even with several threads arriving together, so the
  // class is not registered twice.
  static bool registered = [] {
    ::LoadLibraryW(L"riched20.dll");  // registers the rich-edit class
    WNDCLASSW klass{};
    klass.lpfnWndProc = top_procedure;
    klass.hInstance = ::GetModuleHandleW(nullptr);
    klass.lpszClassName = kTopClass;
    return ::RegisterClassW(&klass) != 0;
  }();
  (void)registered;
}

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

WindowThread::WindowThread(std::u16string control_class, std::u16string text) {
  register_top_class();
  // Both events are manual-reset: once set they stay set, so a wait that begins late still passes.
  ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  resume_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, control_class, text] { main(control_class, text); });
  ::WaitForSingleObject(ready_, INFINITE);
}

void WindowThread::main(std::u16string control_class, std::u16string text) {
  thread_id_ = ::GetCurrentThreadId();
  window_ = ::CreateWindowExW(0, kTopClass, L"Quillo test target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 200,
                              nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  control_ = ::CreateWindowExW(0, wide(control_class), wide(text), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 380,
                               40, window_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ::SetForegroundWindow(window_);
  ::SetFocus(control_);
  ::SetEvent(ready_);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::DestroyWindow(window_);
}

WindowThread::~WindowThread() {
  // A hung thread would not fetch WM_QUIT and the join would wait forever, so it is released
  // first.
  resume();
  ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  thread_.join();
  ::CloseHandle(ready_);
  ::CloseHandle(resume_);
}

void WindowThread::run(const std::function<void()>& task) {
  ::SendMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(&task));
}

std::u16string WindowThread::control_text() {
  // Room for 4095 characters and the terminator; longer text is cut.
  std::vector<wchar_t> buffer(4096);
  LRESULT length = ::SendMessageW(control_, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(length));
}

void WindowThread::select(std::size_t start, std::size_t end) {
  ::SendMessageW(control_, EM_SETSEL, start, static_cast<LPARAM>(end));
}

void WindowThread::hang() {
  ::ResetEvent(resume_);
  ::PostMessageW(window_, kHang, 0, reinterpret_cast<LPARAM>(resume_));
  // A message sent behind it is answered only once the thread pumps again.
  while (::SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 50, nullptr) != 0) ::Sleep(10);
}

void WindowThread::resume() { ::SetEvent(resume_); }

HWND make_hidden_window() {
  register_top_class();
  return ::CreateWindowExW(0, kTopClass, L"Quillo hidden", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

bool window_region_is(HWND window, const std::vector<RegionShape>& shapes) {
  HRGN actual = ::CreateRectRgn(0, 0, 0, 0), expected = ::CreateRectRgn(0, 0, 0, 0);
  // A window with no region gives ERROR and counts as different, even from an empty list of
  // shapes.
  bool same = ::GetWindowRgn(window, actual) != ERROR;
  for (const RegionShape& s : shapes) {
    HRGN shape = s.ellipse_width == 0 && s.ellipse_height == 0
                     ? ::CreateRectRgn(s.left, s.top, s.right, s.bottom)
                     : ::CreateRoundRectRgn(s.left, s.top, s.right, s.bottom, s.ellipse_width, s.ellipse_height);
    ::CombineRgn(expected, expected, shape, RGN_OR);
    ::DeleteObject(shape);
  }
  constexpr LONG kScanLimit = 4096;
  RECT box{};
  ::GetRgnBox(expected, &box);
  // The scan goes one point past each edge to catch a region that is too large. Right and bottom
  // edges lie outside a region, so a box from 0 to 10 is scanned from -1 to 10.
  LONG top = std::max(box.top, -kScanLimit) - 1, bottom = std::min(box.bottom, kScanLimit);
  LONG left = std::max(box.left, -kScanLimit) - 1, right = std::min(box.right, kScanLimit);
  for (LONG y = top; same && y <= bottom; ++y)
    for (LONG x = left; same && x <= right; ++x)
      same = (::PtInRegion(actual, x, y) != 0) == (::PtInRegion(expected, x, y) != 0);
  ::DeleteObject(actual);
  ::DeleteObject(expected);
  return same;
}

}  // namespace quillo::platform::win32::testing
