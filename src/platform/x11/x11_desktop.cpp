#include "platform/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
// Xlib names its status type with a macro that hides the program's own.
#undef Status

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <set>

#include "platform/system_error.h"
#include "platform/utf16.h"

namespace quillo::platform::x11 {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Xlib has one error handler for the whole process. Errors on the desktops' own connections are
// recorded for the call that caused them; every other connection's go to the handler that was
// installed before (GDK's in the program).
std::mutex error_mutex;
std::map<Display*, int> last_errors;
XErrorHandler previous_error_handler = nullptr;

int record_error(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(error_mutex);
    auto found = last_errors.find(display);
    if (found != last_errors.end()) {
      found->second = error->error_code;
      return 0;
    }
  }
  return previous_error_handler ? previous_error_handler(display, error) : 0;
}

void register_display(Display* display) {
  static std::once_flag installed;
  std::call_once(installed, [] { previous_error_handler = XSetErrorHandler(record_error); });
  std::lock_guard lock(error_mutex);
  last_errors[display] = 0;
}

void unregister_display(Display* display) {
  std::lock_guard lock(error_mutex);
  last_errors.erase(display);
}

// The text the desktop offers under STRING: Latin-1, '?' for what Latin-1 lacks.
std::string latin1_of(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) continue;  // the second half of a pair already gave '?'
    out.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
  }
  return out;
}

std::u16string from_latin1(const std::string& bytes) {
  std::u16string out;
  for (unsigned char byte : bytes) out.push_back(byte);
  return out;
}

std::u16string units_before_zero(const std::uint8_t* bytes, std::size_t size) {
  std::u16string text;
  text.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

Error clipboard_error(std::uint32_t code) {
  switch (code) {
    case kErrorAccessDenied: return Error{system_error_text(code, "Access is denied.")};
    case kErrorClipboardNotOpen: return Error{system_error_text(code, "Thread does not have a clipboard open.")};
    default: return Error{system_error_text(code, {})};
  }
}

}  // namespace

// The desktop's connection and the one thread that uses it: tasks from other threads run here
// one at a time, and between them the thread answers selection requests and restores the
// keyboard mapping when that is due.
class X11Desktop::Connection {
 public:
  static std::unique_ptr<Connection> open(const char* display_name) {
    Display* display = XOpenDisplay(display_name);
    if (!display) return nullptr;
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(display);
      return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(display));
  }

  ~Connection() {
    run([this] {
      restore_mapping();
      XSync(display_, False);
    });
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    unregister_display(display_);
    XCloseDisplay(display_);
    ::close(wake_fd_);
  }

  // Runs the task on the connection's thread and gives its result.
  template <typename Task>
  auto run(Task task) -> decltype(task()) {
    using R = decltype(task());
    if (std::this_thread::get_id() == thread_.get_id()) return task();
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(task));
    auto result = packaged->get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.emplace_back([packaged] { (*packaged)(); });
    }
    wake();
    return result.get();
  }

  // ---- windows (connection thread)

  NativeWindowHandle foreground() {
    if (window_manager_supports(atom("_NET_ACTIVE_WINDOW"))) {
      auto active = window_property(root_, atom("_NET_ACTIVE_WINDOW"));
      return active ? *active : 0;
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root_) return 0;
    return client_window_of(focus);
  }

  bool activate(Window window) {
    if (!exists(window)) return false;
    if (window_manager_supports(atom("_NET_ACTIVE_WINDOW"))) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // source indication: a pager, which the window manager obeys
      event.xclient.data.l[1] = static_cast<long>(server_time());
      event.xclient.data.l[2] = 0;
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      XFlush(display_);
      return true;
    }
    Time time = server_time();
    return trapped([&] {
      XRaiseWindow(display_, window);
      XSetInputFocus(display_, window, RevertToParent, time);
    });
  }

  bool exists(Window window) {
    if (window == 0) return false;
    XWindowAttributes attributes;
    bool ok = false;
    bool clean = trapped([&] { ok = XGetWindowAttributes(display_, window, &attributes) != 0; });
    return clean && ok;
  }

  std::optional<std::string> class_of(Window window) {
    if (window == 0) return std::nullopt;
    XClassHint hint{};
    bool ok = false;
    trapped([&] { ok = XGetClassHint(display_, window, &hint) != 0; });
    if (!ok) return exists(window) ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
  }

  // ---- clipboard (connection thread)

  // The clipboard's text; none when nobody holds it, it holds no text, or its owner does not
  // give it whole within kClipboardSnapshotLimit and kClipboardSnapshotMaxBytes.
  std::optional<std::u16string> clipboard_text() {
    Window owner = XGetSelectionOwner(display_, clipboard_);
    if (owner == None) return std::nullopt;
    if (owner == window_) return owned_text_;
    const auto deadline = SteadyClock::now() + kClipboardSnapshotLimit;
    Conversion utf8 = convert_clipboard(atom("UTF8_STRING"), deadline);
    if (utf8.bytes) return to_utf16(*utf8.bytes);
    if (!utf8.refused) return std::nullopt;
    if (auto latin1 = convert_clipboard(XA_STRING, deadline).bytes) return from_latin1(*latin1);
    return std::nullopt;
  }

  // Owns the clipboard with the text (none: an empty clipboard). While a paste of the text the
  // desktop owns now has not been fetched, waits for that fetch first (bounded). False when the
  // ownership could not be taken.
  bool own_clipboard(std::optional<std::u16string> text) {
    if (paste_pending_ && !fetched_) {
      auto deadline = SteadyClock::now() + kPasteFetchLimit;
      while (!fetched_ && owned_text_ && pump_until(deadline)) {
      }
    }
    paste_pending_ = false;
    fetched_ = false;
    Time time = server_time();
    XSetSelectionOwner(display_, clipboard_, window_, time);
    if (XGetSelectionOwner(display_, clipboard_) != window_) {
      owned_text_.reset();
      return false;
    }
    owned_since_ = time;
    owned_text_ = std::move(text);
    return true;
  }

  // ---- keys (connection thread)

  std::uint32_t send_keys(std::span<const KeyInput> records) {
    std::vector<KeyAction> actions = key_actions(records, pending_high_surrogate_);
    // The keys go to the window with the input focus; whether it answers pings tells how to
    // learn that it has handled them.
    Window target = static_cast<Window>(foreground());
    if (target != typing_target_) {
      Window previous = std::exchange(typing_target_, target);
      if (previous != None) trapped([&] { select_events(previous); });
      target_answers_pings_ = target != None && supports_ping(target);
      if (target != None) trapped([&] { select_events(target); });
    }
    restore_ping_.reset();
    load_mapping();
    release_held_modifiers();
    // Caps Lock would turn typed letters into capitals and capitals into small letters: it is
    // switched off while the keys go out and on again after them.
    bool types = std::any_of(actions.begin(), actions.end(), [](const KeyAction& a) { return a.kind == KeyAction::Kind::Type; });
    int caps_lock = types && caps_lock_on() ? keyboard_keycode_for(XK_Caps_Lock) : 0;
    if (caps_lock) tap(caps_lock);
    for (const KeyAction& action : actions) {
      if (action.kind == KeyAction::Kind::Press && action.keysym == 'v' && owned_text_ && !fetched_)
        paste_pending_ = true;
      int keycode = keycode_for(action.keysym);
      if (keycode == 0) continue;
      if (action.kind != KeyAction::Kind::Release) XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
      if (action.kind != KeyAction::Kind::Press) XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
      if (bound_.contains(keycode)) last_typed_[keycode] = SteadyClock::now();
    }
    if (caps_lock) tap(caps_lock);
    XSync(display_, False);
    if (!bound_.empty()) restore_due_ = SteadyClock::now() + kMappingRestoreDelay;
    return static_cast<std::uint32_t>(records.size());
  }

  KeyboardMapping mapping() {
    load_mapping();
    return mapping_;
  }

  bool mapping_restored() { return bound_.empty(); }

  bool transfers_done() { return transfers_.empty(); }

 private:
  explicit Connection(Display* display)
      : display_(display), root_(DefaultRootWindow(display)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    register_display(display_);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWEventMask, &attributes);
    clipboard_ = atom("CLIPBOARD");
    // Answers to pings come back to the root.
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XFlush(display_);
    thread_ = std::thread([this] { loop(); });
  }

  Atom atom(const char* name) {
    auto found = atoms_.find(name);
    if (found != atoms_.end()) return found->second;
    Atom value = XInternAtom(display_, name, False);
    atoms_.emplace(name, value);
    return value;
  }

  void wake() {
    std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  void loop() {
    for (;;) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
      dispatch_pending();
      if (restore_due_ && SteadyClock::now() >= *restore_due_) restore_mapping_once_handled();
      int timeout = -1;
      if (restore_due_) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*restore_due_ - SteadyClock::now()).count();
        timeout = static_cast<int>(std::max<long long>(0, left));
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (XPending(display_) == 0) ::poll(fds, 2, timeout);
      std::uint64_t count;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
  }

  // Handles every event already queued.
  void dispatch_pending() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      dispatch(event);
    }
  }

  void dispatch(XEvent& event) {
    switch (event.type) {
      case SelectionRequest: answer(event.xselectionrequest); break;
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard_) {
          owned_text_.reset();
          paste_pending_ = false;
        }
        break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete && event.xproperty.window != window_)
          continue_transfer(event.xproperty);
        break;
      case DestroyNotify:
        drop_abandoned_transfers(event.xdestroywindow.window);
        if (event.xdestroywindow.window == typing_target_) {
          // Nobody is left to read the typed keys.
          typing_target_ = None;
          target_answers_pings_ = false;
          if (restore_ping_) restore_mapping();
        }
        break;
      case ClientMessage:
        if (auto serial = pong_serial(event); serial && serial == restore_ping_) {
          last_typed_.clear();
          restore_mapping();
        }
        break;
      case MappingNotify: XRefreshKeyboardMapping(&event.xmapping); break;
      default: break;
    }
  }

  // Handles events until one matches (true, the event in `matched`) or the deadline passes.
  bool pump_until(SteadyClock::time_point deadline, const std::function<bool(const XEvent&)>& wanted = {},
                  XEvent* matched = nullptr) {
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (wanted && wanted(event)) {
          if (matched) *matched = event;
          return true;
        }
        dispatch(event);
        if (!wanted) return true;
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  // Runs X calls and tells whether the server reported no error for them.
  bool trapped(const std::function<void()>& calls) {
    XSync(display_, False);
    {
      std::lock_guard lock(error_mutex);
      last_errors[display_] = 0;
    }
    calls();
    XSync(display_, False);
    std::lock_guard lock(error_mutex);
    return last_errors[display_] == 0;
  }

  // A timestamp of the server's, from a property change on the desktop's own window.
  Time server_time() {
    Atom stamp = atom("QUILLO_TIMESTAMP");
    XChangeProperty(display_, window_, stamp, XA_ATOM, 32, PropModeAppend, nullptr, 0);
    XFlush(display_);
    XEvent event;
    auto is_stamp = [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == stamp;
    };
    if (pump_until(SteadyClock::now() + kSelectionAnswerLimit, is_stamp, &event)) return event.xproperty.time;
    return CurrentTime;
  }

  // A 32-bit window or cardinal property's first value.
  std::optional<unsigned long> window_property(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    bool clean = trapped([&] {
      if (XGetWindowProperty(display_, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count,
                             &after, &data) != Success)
        data = nullptr;
    });
    if (clean && data && format == 32 && count == 1) value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return value;
  }

  bool has_property(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool clean = trapped([&] {
      if (XGetWindowProperty(display_, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count,
                             &after, &data) != Success)
        type = None;
    });
    if (data) XFree(data);
    return clean && type != None;
  }

  // A window manager runs (its check window names itself) and lists the property as supported.
  bool window_manager_supports(Atom feature) {
    Atom check = atom("_NET_SUPPORTING_WM_CHECK");
    auto wm_window = window_property(root_, check);
    if (!wm_window || *wm_window == 0) return false;
    auto self = window_property(*wm_window, check);
    if (!self || *self != *wm_window) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, root_, atom("_NET_SUPPORTED"), 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == feature;
    }
    if (data) XFree(data);
    return found;
  }

  // The top-level client window that holds `window`: the nearest ancestor (or itself) with
  // WM_STATE, else such a window below the root's child, else the root's child itself.
  Window client_window_of(Window window) {
    Atom wm_state = atom("WM_STATE");
    Window top = window;
    for (Window current = window;;) {
      if (has_property(current, wm_state)) return current;
      Window root_return = None, parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, current, &root_return, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      top = current;
      if (parent == root_ || parent == None) break;
      current = parent;
    }
    if (Window client = client_below(top, wm_state)) return client;
    return top;
  }

  Window client_below(Window window, Atom wm_state) {
    Window root_return = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root_return, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
      if (has_property(children[i], wm_state)) found = children[i];
    for (unsigned int i = 0; i < count && !found; ++i) found = client_below(children[i], wm_state);
    if (children) XFree(children);
    return found;
  }

  // What the clipboard's owner gave for one target: its bytes, or none, then with whether the
  // owner refused the target (another one may be asked for) rather than running out of time or
  // past the size.
  struct Conversion {
    std::optional<std::string> bytes;
    bool refused = false;
  };

  // Asks the clipboard's owner for its content as `target` and reads it (incrementally when the
  // owner sends it so), by the deadline and within kClipboardSnapshotMaxBytes.
  Conversion convert_clipboard(Atom target, SteadyClock::time_point deadline) {
    Atom property = atom("QUILLO_CLIPBOARD");
    XDeleteProperty(display_, window_, property);
    XConvertSelection(display_, clipboard_, target, property, window_, server_time());
    XFlush(display_);
    XEvent event;
    auto is_answer = [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window_ && e.xselection.selection == clipboard_;
    };
    if (!pump_until(deadline, is_answer, &event)) return {};
    if (event.xselection.property == None) return {std::nullopt, true};
    Atom type = None;
    std::string bytes;
    std::optional<long> announced;
    if (!take_property(property, type, bytes, &announced)) return {std::nullopt, true};
    if (type != atom("INCR")) {
      if (bytes.size() > kClipboardSnapshotMaxBytes) return {};
      return {std::move(bytes)};
    }
    // Incremental: each new value of the property is the next piece; an empty one ends it. The
    // announced size is only a lower bound, so the pieces are counted as they come.
    if (announced && *announced > 0 && static_cast<unsigned long>(*announced) > kClipboardSnapshotMaxBytes) return {};
    std::string whole;
    auto is_new_piece = [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == property &&
             e.xproperty.state == PropertyNewValue;
    };
    for (;;) {
      if (!pump_until(deadline, is_new_piece, &event)) return {};
      std::string piece;
      // Deleting the piece asks for the next, so a piece past the size stays where it is.
      if (!take_property(property, type, piece, nullptr, false)) return {};
      if (piece.size() > kClipboardSnapshotMaxBytes - whole.size()) return {};
      XDeleteProperty(display_, window_, property);
      XFlush(display_);
      if (piece.empty()) return {std::move(whole)};
      whole += piece;
    }
  }

  // Reads and (unless asked not to) deletes a property of the desktop's window; a 32-bit value
  // (INCR's size) goes to `number` when one is asked for.
  bool take_property(Atom property, Atom& type, std::string& bytes, std::optional<long>* number = nullptr,
                     bool remove = true) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, property, 0, 0x1FFFFFFF, remove ? True : False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
      return false;
    if (data && format == 8) bytes.assign(reinterpret_cast<char*>(data), count);
    if (data && format == 32 && count == 1 && number) *number = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return format == 8 || type == None || count == 0 || type == atom("INCR");
  }

  // Answers another program's request for the clipboard the desktop owns.
  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    Atom property = request.property != None ? request.property : request.target;
    bool held = request.selection == clipboard_ && owned_text_ &&
                (request.time == CurrentTime || request.time >= owned_since_);
    Atom utf8 = atom("UTF8_STRING"), plain = atom("text/plain;charset=utf-8");
    if (held) {
      bool ok = false;
      if (request.target == atom("TARGETS")) {
        Atom targets[] = {atom("TARGETS"), atom("TIMESTAMP"), utf8, plain, XA_STRING};
        ok = trapped([&] {
          XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(targets), std::size(targets));
        });
      } else if (request.target == atom("TIMESTAMP")) {
        long stamp = static_cast<long>(owned_since_);
        ok = trapped([&] {
          XChangeProperty(display_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&stamp), 1);
        });
      } else if (request.target == utf8 || request.target == plain || request.target == XA_STRING) {
        std::string bytes = request.target == XA_STRING ? latin1_of(*owned_text_) : to_utf8(*owned_text_);
        if (bytes.size() <= piece_limit()) {
          ok = trapped([&] {
            XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
          });
        } else {
          ok = start_incremental_transfer(request.requestor, property, request.target, std::move(bytes));
        }
        // The transfer keeps its own copy: from here on the clipboard may be given back.
        if (ok) fetched_ = true;
      }
      if (ok) reply.property = property;
    }
    trapped([&] {
      XEvent event;
      event.xselection = reply;
      XSendEvent(display_, request.requestor, False, NoEventMask, &event);
    });
  }

  // A text going to a requestor in pieces.
  struct IncrementalTransfer {
    Window requestor;
    Atom property;
    Atom type;
    std::string bytes;
    std::size_t sent;
    SteadyClock::time_point last_progress;
  };

  // The largest property value sent in one request: larger texts go in pieces of this size.
  std::size_t piece_limit() const { return static_cast<std::size_t>(XMaxRequestSize(display_)) * 4 - 1024; }

  // Starts an incremental transfer (ICCCM 2.7.2): the property gets type INCR with the size, and
  // each time the requestor deletes it the next piece follows, an empty one last.
  bool start_incremental_transfer(Window requestor, Atom property, Atom type, std::string bytes) {
    drop_abandoned_transfers();
    long size = static_cast<long>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
    transfers_.push_back({requestor, property, type, std::move(bytes), 0, SteadyClock::now()});
    bool ok = trapped([&] {
      select_events(requestor);
      XChangeProperty(display_, requestor, property, atom("INCR"), 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&size), 1);
    });
    if (!ok) end_transfer(std::prev(transfers_.end()));
    return ok;
  }

  // The requestor deleted the property: the next piece, or the empty one that ends the transfer.
  void continue_transfer(const XPropertyEvent& event) {
    auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const IncrementalTransfer& t) {
      return t.requestor == event.window && t.property == event.atom;
    });
    if (transfer == transfers_.end()) return;
    std::size_t length = std::min(piece_limit(), transfer->bytes.size() - transfer->sent);
    bool ok = trapped([&] {
      XChangeProperty(display_, transfer->requestor, transfer->property, transfer->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(transfer->bytes.data() + transfer->sent),
                      static_cast<int>(length));
    });
    transfer->sent += length;
    transfer->last_progress = SteadyClock::now();
    if (!ok || length == 0) end_transfer(transfer);
  }

  void end_transfer(std::vector<IncrementalTransfer>::iterator transfer) {
    Window requestor = transfer->requestor;
    transfers_.erase(transfer);
    trapped([&] { select_events(requestor); });
  }

  // The events the desktop takes from another program's window: property changes while a text
  // goes to it in pieces, its destruction while it gets pieces or typed keys.
  void select_events(Window window) {
    bool receives_pieces = std::any_of(transfers_.begin(), transfers_.end(),
                                       [&](const IncrementalTransfer& t) { return t.requestor == window; });
    long mask = receives_pieces ? PropertyChangeMask | StructureNotifyMask : NoEventMask;
    if (window == typing_target_) mask |= StructureNotifyMask;
    XSelectInput(display_, window, mask);
  }

  // A requestor that went away or stopped reading for this long gets no more pieces.
  void drop_abandoned_transfers(Window destroyed = None) {
    auto now = SteadyClock::now();
    std::erase_if(transfers_, [&](const IncrementalTransfer& t) {
      return t.requestor == destroyed || now - t.last_progress > kIncrementalTransferStall;
    });
  }

  void load_mapping() {
    int first = 0, last = 0;
    XDisplayKeycodes(display_, &first, &last);
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &per);
    mapping_.first_keycode = first;
    mapping_.keysyms_per_keycode = per;
    mapping_.keysyms.assign(syms, syms + static_cast<std::size_t>(last - first + 1) * per);
    XFree(syms);
    if (spare_.empty() && bound_.empty()) {
      for (int keycode = first; keycode <= last; ++keycode) {
        bool unused = true;
        for (int level = 0; level < per && unused; ++level)
          unused = mapping_.keysyms[static_cast<std::size_t>(keycode - first) * per + level] == NoSymbol;
        if (unused) spare_.push_back(keycode);
      }
    }
  }

  Keysym first_keysym(int keycode) const {
    return mapping_.keysyms[static_cast<std::size_t>(keycode - mapping_.first_keycode) * mapping_.keysyms_per_keycode];
  }

  // The keycode that gives the keysym without a modifier: one of the keyboard's own, else a
  // spare keycode bound to it (the least recently bound one is reused first).
  int keycode_for(Keysym keysym) {
    int count = static_cast<int>(mapping_.keysyms.size()) / std::max(1, mapping_.keysyms_per_keycode);
    for (int i = 0; i < count; ++i) {
      int keycode = mapping_.first_keycode + i;
      if (first_keysym(keycode) == keysym) {
        if (auto found = std::find(spare_.begin(), spare_.end(), keycode); found != spare_.end()) {
          spare_.erase(found);
          spare_.push_back(keycode);  // in use now: reused last
        }
        return keycode;
      }
    }
    if (spare_.empty()) return 0;
    int keycode = spare_.front();
    spare_.pop_front();
    spare_.push_back(keycode);
    // A target reads a keycode's keysym when it handles the key event, not when it was sent: a
    // keycode typed since the target last caught up keeps its keysym until the target has
    // handled the keys sent so far (or, when it does not answer pings, had time to).
    if (auto used = last_typed_.find(keycode); used != last_typed_.end()) {
      XSync(display_, False);
      if (!(target_answers_pings_ && target_caught_up(SteadyClock::now() + kTargetCatchUpLimit))) {
        target_answers_pings_ = false;  // a target that did not answer in time is not asked again
        std::this_thread::sleep_until(used->second + kRebindSettle);
        last_typed_.erase(keycode);
      }
    }
    std::vector<KeySym> syms(static_cast<std::size_t>(mapping_.keysyms_per_keycode), keysym);
    XChangeKeyboardMapping(display_, keycode, mapping_.keysyms_per_keycode, syms.data(), 1);
    for (int level = 0; level < mapping_.keysyms_per_keycode; ++level)
      mapping_.keysyms[static_cast<std::size_t>(keycode - mapping_.first_keycode) * mapping_.keysyms_per_keycode +
                       level] = keysym;
    bound_.insert(keycode);
    return keycode;
  }

  // Asks the target whether it has handled every key sent, so that the keycodes bound for
  // typing keep their keysyms until then; the mapping comes back on its answer, or at once when
  // it does not answer pings, or when the answer did not come within the limit.
  void restore_mapping_once_handled() {
    if (target_answers_pings_ && !restore_ping_ && !last_typed_.empty()) {
      if (long serial = send_ping()) {
        restore_ping_ = serial;
        restore_due_ = SteadyClock::now() + kMappingRestoreLimit;
        return;
      }
    }
    restore_mapping();
  }

  // Gives the spare keycodes bound for typing their empty mapping back.
  void restore_mapping() {
    restore_due_.reset();
    restore_ping_.reset();
    if (bound_.empty()) return;
    std::vector<KeySym> none(static_cast<std::size_t>(std::max(1, mapping_.keysyms_per_keycode)), NoSymbol);
    for (int keycode : bound_)
      XChangeKeyboardMapping(display_, keycode, static_cast<int>(none.size()), none.data(), 1);
    bound_.clear();
    last_typed_.clear();
    XSync(display_, False);
  }

  // ---- _NET_WM_PING: a client answers a ping when it takes the message from its queue, after
  // every key event queued before it.

  // The program's own windows are not asked: their answer comes from the thread that may be the
  // one waiting for it.
  bool supports_ping(Window window) {
    if (window_property(window, atom("_NET_WM_PID")) == static_cast<unsigned long>(::getpid())) return false;
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    bool clean = trapped([&] {
      if (!XGetWMProtocols(display_, window, &protocols, &count)) protocols = nullptr;
    });
    for (int i = 0; clean && protocols && i < count && !found; ++i) found = protocols[i] == atom("_NET_WM_PING");
    if (protocols) XFree(protocols);
    return found;
  }

  // Pings the target after the keys sent so far: the serial its answer carries, 0 when the
  // target is gone.
  long send_ping() {
    long serial = ++ping_serial_;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = typing_target_;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("_NET_WM_PING"));
    event.xclient.data.l[1] = serial;
    event.xclient.data.l[2] = static_cast<long>(typing_target_);
    event.xclient.data.l[3] = static_cast<long>(window_);  // tells the desktop's pings from a window manager's
    if (!trapped([&] { XSendEvent(display_, typing_target_, False, NoEventMask, &event); })) return 0;
    return serial;
  }

  // The serial of an answer to one of the desktop's pings (sent back to the root).
  std::optional<long> pong_serial(const XEvent& event) {
    if (event.type != ClientMessage || event.xclient.window != root_ ||
        event.xclient.message_type != atom("WM_PROTOCOLS") ||
        static_cast<Atom>(event.xclient.data.l[0]) != atom("_NET_WM_PING") ||
        static_cast<Window>(event.xclient.data.l[2]) != typing_target_ ||
        static_cast<Window>(event.xclient.data.l[3]) != window_)
      return std::nullopt;
    return event.xclient.data.l[1];
  }

  // Pings the target and waits for its answer: true once it has handled the keys sent before.
  bool target_caught_up(SteadyClock::time_point deadline) {
    long serial = send_ping();
    if (serial == 0) return false;
    auto is_answer = [&](const XEvent& e) {
      return pong_serial(e) == serial || (e.type == DestroyNotify && e.xdestroywindow.window == typing_target_);
    };
    XEvent answer;
    if (!pump_until(deadline, is_answer, &answer)) return false;
    if (answer.type == DestroyNotify) dispatch(answer);
    last_typed_.clear();
    return true;
  }

  bool caps_lock_on() {
    Window root, child;
    int root_x, root_y, x, y;
    unsigned int mask = 0;
    XQueryPointer(display_, root_, &root, &child, &root_x, &root_y, &x, &y, &mask);
    return mask & LockMask;
  }

  // A keycode of the keyboard's own whose first keysym is the keysym; 0 when there is none.
  int keyboard_keycode_for(Keysym keysym) const {
    int count = static_cast<int>(mapping_.keysyms.size()) / std::max(1, mapping_.keysyms_per_keycode);
    for (int i = 0; i < count; ++i) {
      int keycode = mapping_.first_keycode + i;
      if (first_keysym(keycode) == keysym && !bound_.contains(keycode)) return keycode;
    }
    return 0;
  }

  void tap(int keycode) {
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  }

  // Releases the modifier keys the user still holds, so they do not change the keys sent.
  void release_held_modifiers() {
    char keys[32];
    XQueryKeymap(display_, keys);
    XModifierKeymap* modifiers = XGetModifierMapping(display_);
    if (!modifiers) return;
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
      KeyCode keycode = modifiers->modifiermap[i];
      if (keycode != 0 && (keys[keycode / 8] & (1 << (keycode % 8))))
        XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    }
    XFreeModifiermap(modifiers);
  }

  Display* display_;
  Window root_;
  Window window_ = None;
  Atom clipboard_ = None;
  int wake_fd_;
  std::map<std::string, Atom> atoms_;

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;

  // Connection thread only from here on.
  std::optional<std::u16string> owned_text_;
  Time owned_since_ = CurrentTime;
  bool fetched_ = false;        // a program took the owned text since it was placed
  bool paste_pending_ = false;  // Ctrl+V went out while the owned text was not fetched yet

  std::vector<IncrementalTransfer> transfers_;

  KeyboardMapping mapping_;
  std::list<int> spare_;  // keycodes without keysyms, least recently bound first
  std::set<int> bound_;   // spare keycodes bound now
  // When each bound keycode was last typed, for those typed since the target last caught up.
  std::map<int, SteadyClock::time_point> last_typed_;
  std::optional<SteadyClock::time_point> restore_due_;
  Window typing_target_ = None;
  bool target_answers_pings_ = false;
  long ping_serial_ = 0;
  std::optional<long> restore_ping_;  // the ping whose answer gives the mapping back
  std::optional<char16_t> pending_high_surrogate_;
};

std::shared_ptr<X11Desktop> X11Desktop::connect(const char* display_name) {
  auto connection = Connection::open(display_name);
  if (!connection) return nullptr;
  return std::shared_ptr<X11Desktop>(new X11Desktop(std::move(connection)));
}

X11Desktop::X11Desktop(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11Desktop::~X11Desktop() = default;

NativeWindowHandle X11Desktop::foreground_window() {
  return connection_->run([this] { return connection_->foreground(); });
}

bool X11Desktop::set_foreground_window(NativeWindowHandle window) {
  return connection_->run([this, window] { return connection_->activate(static_cast<Window>(window)); });
}

ThreadId X11Desktop::window_thread(NativeWindowHandle window) {
  // X has no threads that own windows: a window that exists stands for its own owner.
  bool known = connection_->run([this, window] { return connection_->exists(static_cast<Window>(window)); });
  return known ? static_cast<ThreadId>(window) : 0;
}

std::optional<NativeWindowHandle> X11Desktop::focused_control(ThreadId thread) {
  if (thread == 0) return std::nullopt;
  return static_cast<NativeWindowHandle>(thread);
}

std::u16string X11Desktop::class_name(NativeWindowHandle window, std::size_t buffer_units) {
  auto name = connection_->run([this, window] { return connection_->class_of(static_cast<Window>(window)); });
  if (!name || buffer_units == 0) return {};
  std::u16string units = to_utf16(*name);
  if (units.size() > buffer_units - 1) units.resize(buffer_units - 1);
  return units;
}

bool X11Desktop::send_replace_selection(NativeWindowHandle, bool, const std::u16string&, std::chrono::milliseconds,
                                        bool) {
  return false;
}

std::uint32_t X11Desktop::send_input(std::span<const KeyInput> records) {
  return connection_->run([this, records] { return connection_->send_keys(records); });
}

X11Desktop::KeyboardMapping X11Desktop::keyboard_mapping() {
  return connection_->run([this] { return connection_->mapping(); });
}

void X11Desktop::wait_for_mapping_restored() {
  while (!connection_->run([this] { return connection_->mapping_restored(); }))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void X11Desktop::wait_for_transfers_done() {
  while (!connection_->run([this] { return connection_->transfers_done(); }))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

Status X11Desktop::open() {
  std::lock_guard lock(clipboard_mutex_);
  auto me = std::this_thread::get_id();
  if (clipboard_opener_ && *clipboard_opener_ != me) return clipboard_error(kErrorAccessDenied);
  clipboard_opener_ = me;
  clipboard_emptied_ = false;
  clipboard_pending_text_.reset();
  return {};
}

Status X11Desktop::close() {
  std::unique_lock lock(clipboard_mutex_);
  if (clipboard_opener_ != std::this_thread::get_id()) return clipboard_error(kErrorClipboardNotOpen);
  clipboard_opener_.reset();
  for (MemoryBlock block : clipboard_served_blocks_) MemorySystem::release(block);
  clipboard_served_blocks_.clear();
  if (!clipboard_emptied_) return {};
  auto text = std::move(clipboard_pending_text_);
  clipboard_pending_text_.reset();
  clipboard_emptied_ = false;
  lock.unlock();
  // Another program that keeps taking the clipboard back holds it, as an open clipboard would.
  bool owned = connection_->run([this, &text] { return connection_->own_clipboard(std::move(text)); });
  if (!owned) return clipboard_error(kErrorAccessDenied);
  return {};
}

Status X11Desktop::empty() {
  std::lock_guard lock(clipboard_mutex_);
  if (clipboard_opener_ != std::this_thread::get_id()) return clipboard_error(kErrorClipboardNotOpen);
  clipboard_emptied_ = true;
  clipboard_pending_text_.reset();
  return {};
}

MemoryBlock X11Desktop::data(ClipboardFormat format) {
  std::optional<std::u16string> text;
  bool emptied = false;
  {
    std::lock_guard lock(clipboard_mutex_);
    if (clipboard_opener_ != std::this_thread::get_id() || format != kUnicodeTextFormat) return 0;
    emptied = clipboard_emptied_;
    if (emptied) text = clipboard_pending_text_;
  }
  if (!emptied) text = connection_->run([this] { return connection_->clipboard_text(); });
  if (!text) return 0;
  std::size_t bytes = (text->size() + 1) * 2;
  auto block = MemorySystem::allocate(bytes);
  if (!block) return 0;
  std::uint8_t* memory = MemorySystem::lock(*block);
  if (!memory) {
    MemorySystem::release(*block);
    return 0;
  }
  std::memset(memory, 0, MemorySystem::block_size(*block));
  std::memcpy(memory, text->data(), text->size() * 2);
  MemorySystem::unlock(*block);
  std::lock_guard lock(clipboard_mutex_);
  clipboard_served_blocks_.push_back(*block);
  return *block;
}

Status X11Desktop::set_data(ClipboardFormat format, MemoryBlock block) {
  std::lock_guard lock(clipboard_mutex_);
  if (clipboard_opener_ != std::this_thread::get_id()) return clipboard_error(kErrorClipboardNotOpen);
  std::size_t size = MemorySystem::block_size(block);
  const std::uint8_t* memory = size ? MemorySystem::lock(block) : nullptr;
  if (!memory) return clipboard_error(6);
  // Only the text travels over X; the other formats (the history exclusions) have no X reader.
  if (format == kUnicodeTextFormat) clipboard_pending_text_ = units_before_zero(memory, size);
  MemorySystem::unlock(block);
  MemorySystem::release(block);  // the clipboard owns the block: its bytes are taken
  return {};
}

ClipboardFormat X11Desktop::register_format(std::u16string_view name) {
  std::lock_guard lock(clipboard_mutex_);
  auto found = registered_formats_.find(name);
  if (found != registered_formats_.end()) return found->second;
  ClipboardFormat id = 0xC000 + static_cast<ClipboardFormat>(registered_formats_.size());
  registered_formats_.emplace(std::u16string(name), id);
  return id;
}

}  // namespace quillo::platform::x11
