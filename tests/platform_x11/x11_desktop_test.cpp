// The X11 desktop against a real X server: a private Xvfb per test, with openbox where a window
// manager matters, zenity and xterm as the applications that receive text, xclip as another
// clipboard program.
#include "platform/x11/x11_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "insertion/clipboard_paste.h"
#include "insertion/direct_insert.h"
#include "platform/foreground_memory.h"
#include "platform/utf16.h"
// Last: Xlib's macros (None, Status) would break the headers above.
#include "x_session.h"

namespace quillo::platform::x11 {
namespace {

using namespace quillo::testing_x11;

// Covers the encoding cases in one string: ASCII, ü and ß inside Latin-1, 東京 outside it, and 👋
// beyond the basic plane, which takes two UTF-16 units and four UTF-8 bytes.
constexpr const char* kGreeting = "Grüße, 東京, 👋";

// Members are destroyed in reverse order, so desktop_ and platform_ let go of their connection
// before session_ ends. Keep session_ declared first; SetUp also needs its display name.
class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = X11Desktop::connect(session_.name().c_str());
    ASSERT_TRUE(desktop_);
    platform_ = LinuxDesktop::platform_of(desktop_);
  }

  // A zenity entry dialog with the keyboard focus; it prints the entry's text on Enter. With
  // "--text-info --editable" a text view instead, which prints its text on OK.
  std::unique_ptr<Child> focused_zenity(const std::string& title = "quillo-target",
                                        std::vector<std::string> kind = {"--entry"}) {
    std::vector<std::string> argv{"zenity", "--title=" + title};
    argv.insert(argv.end(), kind.begin(), kind.end());
    auto zenity = std::make_unique<Child>(argv, session_.name());
    // A window id of 0 stands for "not found". The check is an EXPECT because gtest's ASSERT
    // macros return without a value, which a function returning the Child can't do.
    zenity_window_ = session_.wait_for_window(title);
    EXPECT_NE(zenity_window_, 0u);
    // Each attempt asks for the foreground again, so a request made before the dialog could take
    // the focus is simply repeated.
    EXPECT_TRUE(wait_for([&] {
      desktop_->set_foreground_window(zenity_window_);
      return focus_is_inside(zenity_window_);
    }));
    return zenity;
  }

  // Climbs from the focus window through its parents, since a toolkit may put the focus on a
  // descendant of its top-level. None and PointerRoot are not real windows and give false at once.
  // With the focus on the root itself, XQueryTree reports parent None, which ends the loop with
  // false as well.
  bool focus_is_inside(Window window) {
    Window focus;
    int revert;
    XGetInputFocus(session_.display(), &focus, &revert);
    for (Window current = focus; current != None && current != PointerRoot;) {
      if (current == window) return true;
      Window root, parent, *children = nullptr;
      unsigned int n;
      if (!XQueryTree(session_.display(), current, &root, &parent, &children, &n)) return false;
      // Xlib allocates the children list even though just the parent is wanted here, so it must be
      // freed on each step.
      if (children) XFree(children);
      // Here current is a child of the root and has already been compared, so nothing further up
      // can match.
      if (parent == root) return false;
      current = parent;
    }
    return false;
  }

  // 0x0D is the virtual-key code of Enter, sent as a press and then a release. It acts on whatever
  // has the focus, so the caller must have focused its target first.
  void press_enter() {
    const KeyInput enter[] = {{0x0D, 0, 0}, {0x0D, 0, kKeyUpFlag}};
    desktop_->send_input(enter);
  }

  // A plain window of the test's own, with WM_CLASS and a child that can take the focus.
  Window make_window(const char* class_name, Window* child = nullptr) {
    Display* d = session_.display();
    Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
    // XClassHint has non-const fields, though XSetClassHint just reads them. The first is the
    // instance name and the second the class, which is the part the class-name test expects back.
    XClassHint hint{const_cast<char*>("quillo-test"), const_cast<char*>(class_name)};
    XSetClassHint(d, window, &hint);
    XMapWindow(d, window);
    if (child) {
      *child = XCreateSimpleWindow(d, window, 10, 10, 50, 50, 0, 0, 0);
      XMapWindow(d, *child);
    }
    XSync(d, False);
    // XSetInputFocus fails with BadMatch on a window that isn't viewable, so the window is waited
    // for before a test focuses it or its child.
    wait_for([&] {
      XWindowAttributes a;
      return XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
    });
    return window;
  }

  XSession session_;
  std::shared_ptr<X11Desktop> desktop_;
  std::shared_ptr<Platform> platform_;
  // Set by focused_zenity() and overwritten by its next call, so it names the latest dialog.
  Window zenity_window_ = 0;
  ForegroundMemory foreground_;
};

// ---- foreground window

TEST_F(X11DesktopTest, ForegroundWithoutAWindowManagerIsTheTopLevelHoldingTheInputFocus) {
  Window child = 0;
  Window window = make_window("Plain", &child);
  Display* d = session_.display();
  // The first two rows expect the top-level itself, also when its child has the focus. The last
  // three have no top-level to report, and 0 stands for that.
  struct Case {
    const char* name;
    Window focus;
    NativeWindowHandle expected;
  } cases[] = {
      {"focus on the top-level", window, window},
      {"focus on its child", child, window},
      {"focus on the root", DefaultRootWindow(d), 0},
      {"pointer root", PointerRoot, 0},
      {"no focus", None, 0},
  };
  for (const Case& c : cases) {
    XSetInputFocus(d, c.focus, RevertToNone, CurrentTime);
    // desktop_ was connected separately, so the focus change has to be processed by the server
    // before desktop_ asks for it.
    XSync(d, False);
    EXPECT_EQ(desktop_->foreground_window(), c.expected) << c.name;
  }
}

TEST_F(X11DesktopTest, SetForegroundWithoutAWindowManagerFocusesTheWindowAndRefusesAGoneOne) {
  Window first = make_window("First"), second = make_window("Second");
  EXPECT_TRUE(desktop_->set_foreground_window(first));
  EXPECT_EQ(desktop_->foreground_window(), first);
  EXPECT_TRUE(desktop_->set_foreground_window(second));
  EXPECT_EQ(desktop_->foreground_window(), second);
  // The focus is on the second window by now, so destroying the first leaves it in place. The
  // refused request below must not move it either.
  XDestroyWindow(session_.display(), first);
  XSync(session_.display(), False);
  EXPECT_FALSE(desktop_->set_foreground_window(first));
  EXPECT_EQ(desktop_->foreground_window(), second);
}

TEST_F(X11DesktopTest, ForegroundWithAWindowManagerIsItsActiveClientWindow) {
  session_.start_window_manager();
  EXPECT_EQ(desktop_->foreground_window(), 0u) << "nothing active yet";
  auto zenity = focused_zenity("quillo-zenity");
  Child xterm({"xterm", "-T", "quillo-xterm"}, session_.name());
  Window xterm_window = session_.wait_for_window("quillo-xterm");
  ASSERT_NE(xterm_window, 0u);
  // Openbox activates a new window itself; the EWMH request moves the activation either way.
  for (Window target : {xterm_window, zenity_window_, xterm_window}) {
    EXPECT_TRUE(desktop_->set_foreground_window(target));
    // The window manager acts on the request in its own time, so the new active window is polled
    // for. Going xterm, zenity, xterm forces real switches whichever of the two was active at the
    // start.
    EXPECT_TRUE(wait_for([&] { return desktop_->foreground_window() == target; })) << target;
  }
  // The client window, not openbox's frame around it, carries WM_CLASS.
  EXPECT_EQ(desktop_->class_name(desktop_->foreground_window(), 128), u"XTerm");
}

// ---- threads, focus and class names

TEST_F(X11DesktopTest, ClassNamesAreWmClassCutToTheBuffer) {
  Window window = make_window("Grüße-Fenster");
  struct Case {
    // Counted in UTF-16 units with room for a closing zero. The name has 13 units, so 14 holds it
    // whole, 13 drops the final "r", 4 leaves "Grü", and both 1 and 0 leave nothing.
    std::size_t buffer;
    std::u16string expected;
  } cases[] = {{128, u"Grüße-Fenster"}, {14, u"Grüße-Fenster"}, {13, u"Grüße-Fenste"}, {4, u"Grü"}, {1, u""},
               {0, u""}};
  for (const Case& c : cases) EXPECT_EQ(desktop_->class_name(window, c.buffer), c.expected) << c.buffer;
  EXPECT_EQ(desktop_->class_name(0x3fffff0, 128), u"") << "unknown handle";
}

TEST_F(X11DesktopTest, AKnownWindowStandsForItsOwnThreadAndFocusedControl) {
  Window window = make_window("Plain");
  // The id returned here is what focused_control() takes, and it must lead back to the same
  // window. The test never gives the window the input focus, so the answer can't come from the
  // real focus.
  ThreadId thread = desktop_->window_thread(window);
  EXPECT_NE(thread, 0u);
  EXPECT_EQ(desktop_->focused_control(thread), std::optional<NativeWindowHandle>(window));
  EXPECT_EQ(desktop_->window_thread(0x3fffff0), 0u);
  EXPECT_FALSE(insertion::try_direct_insert(*desktop_, window, "text")) << "X has no edit-control message";
}

// ---- clipboard

TEST_F(X11DesktopTest, ClipboardRoundTripWithAnotherProgram) {
  EXPECT_FALSE(insertion::snapshot_clipboard_text(*desktop_)) << "nobody holds the clipboard";
  auto xclip = session_.xclip_holding("before: ü 東 👋");
  auto snapshot = insertion::snapshot_clipboard_text(*desktop_);
  ASSERT_TRUE(snapshot);
  std::u16string expected = u"before: ü 東 👋";
  // The snapshot holds raw UTF-16 with its closing zero, which size() leaves out, so the zero is
  // added as a real unit. The text has 14 units, two of them for 👋; with the zero that makes 15
  // units, or 30 bytes.
  expected.push_back(0);
  EXPECT_EQ(*snapshot, insertion::Bytes(reinterpret_cast<const std::uint8_t*>(expected.data()),
                             reinterpret_cast<const std::uint8_t*>(expected.data()) + expected.size() * 2));

  ASSERT_TRUE(insertion::set_clipboard_text(*desktop_, kGreeting));
  EXPECT_EQ(session_.xclip_output(), kGreeting);
  EXPECT_EQ(xclip->wait(), 0) << "xclip lost the clipboard and ended";
  auto own = insertion::snapshot_clipboard_text(*desktop_);
  ASSERT_TRUE(own);
  // Halving turns bytes into units and the 1 takes off the closing zero. For kGreeting, 28 bytes
  // give 14 units, of which 13 are text.
  EXPECT_EQ(platform::to_utf8(std::u16string(reinterpret_cast<const char16_t*>(own->data()), own->size() / 2 - 1)),
            kGreeting);

  // The snapshot goes back with its closing zero, yet xclip must read the text without one.
  ASSERT_TRUE(insertion::restore_clipboard_text(*desktop_, *snapshot));
  EXPECT_EQ(session_.xclip_output(), "before: ü 東 👋");
}

TEST_F(X11DesktopTest, LargeClipboardTextsTravelBothWays) {
  // A core X request holds at most 65535 four-byte units, 262,140 bytes, so a text of 300,000
  // doesn't fit in a single one. It is first read from xclip and then served to it.
  std::string large;
  while (large.size() < 300'000) large += "Grüße aus Tokio 東京 👋 ";
  auto xclip = session_.xclip_holding(large);
  auto snapshot = insertion::snapshot_clipboard_text(*desktop_);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(platform::to_utf8(std::u16string(reinterpret_cast<const char16_t*>(snapshot->data()),
                                             snapshot->size() / 2 - 1)),
            large);
  ASSERT_TRUE(insertion::set_clipboard_text(*desktop_, large));
  EXPECT_EQ(session_.xclip_output(), large);
}

// What a requestor of its own got for the clipboard as this target (UTF8_STRING unless given),
// reading an incremental transfer piece by piece as ICCCM gives it.
struct ReceivedText {
  // Stays None when the owner refuses the target or doesn't answer in time.
  Atom type = None;
  long announced_size = -1;          // INCR's value
  std::vector<std::size_t> pieces;   // each piece's length, the empty last one included
  std::string bytes;
  // True after a text in one piece or after the empty last piece of an incremental one. It stays
  // false when a transfer breaks off, with the pieces so far kept in bytes.
  bool complete = false;
};

// Acts as a separate client on its own connection. The test thread is busy in here until the text
// has come, so desktop_ must serve the request without its help.
ReceivedText request_clipboard_text(const std::string& display_name, const char* target = "UTF8_STRING") {
  ReceivedText received;
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return received;
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Selected before the request goes out, because later pieces are announced by nothing but
  // PropertyNotify; one sent earlier would be missed.
  XSelectInput(d, window, PropertyChangeMask);
  Atom property = XInternAtom(d, "QUILLO_TEST_TEXT", False), incr = XInternAtom(d, "INCR", False);
  XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, target, False), property, window,
                    CurrentTime);
  XFlush(d);
  auto next_event = [&](int type, XEvent& event) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      while (XPending(d) > 0) {
        XNextEvent(d, &event);
        // Events that don't match are dropped, and the transfer relies on it. Writing the INCR
        // property itself raises a PropertyNotify before the SelectionNotify; if it were kept, the
        // piece loop would take it for a piece, read an already deleted property as empty and end
        // too early. The state check likewise skips the deletions made by take().
        if (event.type == type &&
            (type != PropertyNotify || (event.xproperty.atom == property && event.xproperty.state == PropertyNewValue)))
          return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Reached when Xlib has nothing queued, as XPending also flushes requests and reads the
      // socket. The short timeout lets the deadline be checked again.
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      ::poll(&fd, 1, 100);
    }
  };
  auto take = [&](std::string& bytes) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Passing True deletes the property after reading, which tells the owner to send the next
    // piece. The server deletes it only if nothing is left unread, hence the length of 0x1FFFFFFF
    // four-byte units, close to 2 GiB.
    XGetWindowProperty(d, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    if (data && format == 8) bytes.assign(reinterpret_cast<char*>(data), count);
    // Xlib hands out format 32 data as an array of long, even where long has 64 bits, so the value
    // must not be read as a 32-bit integer.
    if (data && format == 32 && count == 1) received.announced_size = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return type;
  };
  XEvent event;
  // A refusal also comes as a SelectionNotify, but with property None.
  if (next_event(SelectionNotify, event) && event.xselection.property == property) {
    // For an incremental transfer this read leaves bytes empty, stores the announced size and, by
    // deleting the property, starts the flow of pieces.
    received.type = take(received.bytes);
    received.complete = received.type != incr;
    // Each piece gets its own five seconds. If none comes, the loop ends with complete still
    // false.
    while (received.type == incr && next_event(PropertyNotify, event)) {
      std::string piece;
      take(piece);
      received.pieces.push_back(piece.size());
      received.bytes += piece;
      if (piece.empty()) {
        received.complete = true;
        break;
      }
    }
  }
  XCloseDisplay(d);
  return received;
}

TEST_F(X11DesktopTest, TextsLargerThanOneRequestGoInPieces) {
  // XMaxRequestSize counts four-byte units, so times 4 gives bytes.
  const std::size_t one_request = static_cast<std::size_t>(XMaxRequestSize(session_.display())) * 4;
  auto text_of = [](std::size_t bytes) {
    std::string text;
    // The running number makes every line different, so a lost, doubled or swapped piece can't go
    // unnoticed in the comparison.
    for (int line = 0; text.size() < bytes; ++line) text += std::to_string(line) + " Grüße aus 東京 👋\n";
    return text;
  };
  {
    std::string small = text_of(1000);
    ASSERT_TRUE(insertion::set_clipboard_text(*desktop_, small));
    ReceivedText received = request_clipboard_text(session_.name());
    EXPECT_EQ(received.type, XInternAtom(session_.display(), "UTF8_STRING", False)) << "a small text in one piece";
    EXPECT_EQ(received.bytes, small);
  }
  {
    std::string large = text_of(1'500'000);
    ASSERT_TRUE(insertion::set_clipboard_text(*desktop_, large));
    ReceivedText received = request_clipboard_text(session_.name());
    EXPECT_EQ(received.type, XInternAtom(session_.display(), "INCR", False));
    EXPECT_EQ(received.announced_size, static_cast<long>(large.size()));
    ASSERT_TRUE(received.complete) << "the empty last piece came";
    EXPECT_EQ(received.bytes, large);
    ASSERT_GE(received.pieces.size(), 2u);
    EXPECT_EQ(received.pieces.back(), 0u);
    for (std::size_t piece : received.pieces) EXPECT_LE(piece, one_request);
    // Lets the desktop finish with this transfer before the next text replaces the one being
    // served.
    desktop_->wait_for_transfers_done();
  }
  // Beyond even the largest request the server takes with BIG-REQUESTS (16 MiB on Xvfb).
  std::string huge = text_of(static_cast<std::size_t>(XExtendedMaxRequestSize(session_.display())) * 4 + 1'000'000);
  ASSERT_TRUE(insertion::set_clipboard_text(*desktop_, huge));
  EXPECT_EQ(session_.xclip_output(), huge);
}

// STRING is Latin-1 (ICCCM): a program that asks for it gets one byte per character, and '?'
// for a character Latin-1 lacks; the UTF-8 targets get UTF-8.
TEST_F(X11DesktopTest, EachTextTargetIsServedInItsOwnEncodingStringAsLatin1) {
  ASSERT_TRUE(insertion::set_clipboard_text(*desktop_, kGreeting));
  // The STRING literal is split after \xDF because the following "e" would otherwise be read as
  // another hex digit. 👋 becomes one '?', so replacement goes by character and not by UTF-16 unit.
  const struct {
    const char* target;
    std::string bytes;
  } cases[] = {
      {"STRING", "Gr\xFC\xDF" "e, ??, ?"},
      {"UTF8_STRING", kGreeting},
      {"text/plain;charset=utf-8", kGreeting},
  };
  for (const auto& c : cases) {
    ReceivedText received = request_clipboard_text(session_.name(), c.target);
    EXPECT_EQ(received.type, XInternAtom(session_.display(), c.target, False)) << c.target;
    EXPECT_EQ(received.bytes, c.bytes) << c.target;
  }
}

TEST_F(X11DesktopTest, AnOwnerThatNeverAnswersGivesNoSnapshotWithinTheBound) {
  // This client takes the clipboard but never reads its events, so a request for the text stays
  // unanswered while the owner still exists.
  Display* silent = XOpenDisplay(session_.name().c_str());
  Window window = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), window, CurrentTime);
  XSync(silent, False);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(insertion::snapshot_clipboard_text(*desktop_));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3 * kSelectionAnswerLimit + 2s);
  // A silent owner must not keep the desktop from taking the clipboard.
  ASSERT_TRUE(insertion::set_clipboard_text(*desktop_, "taken over"));
  EXPECT_EQ(session_.xclip_output(), "taken over");
  // Closed after the checks, since closing destroys the owner window and with it the ownership of
  // the clipboard.
  XCloseDisplay(silent);
}

// Another X client holding the clipboard that answers every request for text with an
// incremental transfer (ICCCM 2.7.2) shaped as a case asks: the size it announces, pieces of a
// given size, a pause before each, and an end after so many pieces, or never; after
// `answered_pieces` it stops answering altogether.
class IncrementalOwner {
 public:
  struct Behaviour {
    // Just what is announced; nothing ties it to what is really sent. It is a long because Xlib
    // reads format 32 data from longs.
    long announced_size;
    std::size_t piece_bytes;
    std::optional<std::size_t> pieces;  // then the empty last piece; none: without end
    std::chrono::milliseconds pause{0};
    std::optional<std::size_t> answered_pieces;
  };

  IncrementalOwner(const std::string& display_name, Behaviour behaviour)
      : display_(XOpenDisplay(display_name.c_str())), behaviour_(behaviour) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
    // Once this returns the server has recorded the owner, so a test may ask for the clipboard
    // right after construction. From the next line until the join, the thread alone uses display_.
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~IncrementalOwner() {
    // The thread looks at the flag once per round, so it ends after at most a 20 ms poll or one
    // pause. It has to be joined before the connection it uses is closed.
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }

  std::size_t bytes_sent() const { return sent_; }

 private:
  void serve() {
    Atom incr = XInternAtom(display_, "INCR", False);
    Window requestor = None;
    Atom property = None, type = None;
    std::size_t pieces = 0;
    // No transfer is running before the first request, so property events are ignored until then.
    bool ended = true;
    const std::string piece(behaviour_.piece_bytes, 'p');
    while (!stop_) {
      if (XPending(display_) == 0) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&fd, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      // A new request replaces the transfer before it and counts its pieces from 0. That lets one
      // owner answer both a direct snapshot and the one made by a paste.
      if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        requestor = request.requestor;
        property = request.property;
        type = request.target;
        pieces = 0;
        ended = false;
        // Watches the requestor's window for deletions, its signal for the next piece. This must
        // come before the property is written, or a quick requestor's first deletion would be
        // missed.
        XSelectInput(display_, requestor, PropertyChangeMask);
        XChangeProperty(display_, requestor, property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&behaviour_.announced_size), 1);
        XEvent reply{};
        reply.xselection = {SelectionNotify, 0, True, display_, requestor, request.selection, request.target,
                            property, request.time};
        XSendEvent(display_, requestor, False, NoEventMask, &reply);
        XFlush(display_);
      } else if (event.type == PropertyNotify && event.xproperty.window == requestor &&
                 event.xproperty.atom == property && event.xproperty.state == PropertyDelete && !ended) {
        // pieces counts those already sent. With a limit of 3, the deletions seen at 0, 1 and 2
        // are answered and the next is ignored, leaving the requestor waiting.
        if (behaviour_.answered_pieces && pieces >= *behaviour_.answered_pieces) continue;
        std::this_thread::sleep_for(behaviour_.pause);
        // With pieces set to 60, counts 0 to 59 send data and count 60 sends the empty piece that
        // ends the transfer. Without a value this stays false and the feeding goes on.
        const bool last = behaviour_.pieces && pieces >= *behaviour_.pieces;
        XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(piece.data()), last ? 0 : static_cast<int>(piece.size()));
        XFlush(display_);
        // Counts what was written, whether or not the requestor read it. The total runs on over
        // several requests.
        if (!last) sent_ += piece.size();
        ++pieces;
        ended = last;
      }
    }
  }

  Display* display_;
  Window window_;
  const Behaviour behaviour_;
  std::atomic<bool> stop_ = false;
  std::atomic<std::size_t> sent_ = 0;
  std::thread thread_;
};

// Past the snapshot's deadline or its size, another program's clipboard counts as holding no
// text, and the delivery goes on: the dictated text reaches the target and stays on the
// clipboard, as after a clipboard that held no text.
TEST_F(X11DesktopTest, AnOwnerThatFeedsWithoutEndOrStopsAnsweringGivesNoSnapshotAndThePasteGoesOn) {
  constexpr std::size_t kPiece = 64 * 1024;
  // Pieces of a megabyte reach the size well within the deadline, however slow the machine.
  constexpr std::size_t kLargePiece = 1024 * 1024;
  const long cap = static_cast<long>(kClipboardSnapshotMaxBytes);
  struct Case {
    const char* name;
    IncrementalOwner::Behaviour behaviour;
  };
  // Each row breaks one bound. Those that send too much announce just one piece, so the bytes must
  // be counted as they arrive; adding 2 to the rounded-down division exceeds the cap by more than
  // one whole piece. The row announcing cap + 1 sends little, so there the announcement itself is
  // what is too large.
  const Case cases[] = {
      {"feeds without end", {kPiece, kPiece, std::nullopt}},
      {"sends more than the size cap", {kLargePiece, kLargePiece, kClipboardSnapshotMaxBytes / kLargePiece + 2}},
      {"announces more than the size cap", {cap + 1, kPiece, 1}},
      // A piece comes well within the wait for each, but the whole would take 6 s.
      {"feeds slowly", {4, 4, 60, 100ms}},
      {"stops answering after some pieces", {kPiece, kPiece, 100, 0ms, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncrementalOwner owner(session_.name(), c.behaviour);
    EXPECT_FALSE(insertion::snapshot_clipboard_text(*desktop_));
    // One piece more than the cap is allowed, as the owner has already written the piece that
    // crosses it. Checked before the paste, whose own snapshot adds to the count.
    EXPECT_LE(owner.bytes_sent(), kClipboardSnapshotMaxBytes + c.behaviour.piece_bytes) << "the reading stopped at the cap";
    // A title of its own per case keeps the search from finding another case's dialog.
    auto zenity = focused_zenity(std::string("quillo-") + c.name);
    ASSERT_TRUE(insertion::paste_text_to_focused_inner(*platform_, "dictated", foreground_));
    press_enter();
    EXPECT_EQ(zenity->read_output(), "dictated\n");
    EXPECT_EQ(session_.xclip_output(), "dictated");
  }
}

// The same owner within the bounds: its text is kept whole and comes back after a paste.
TEST_F(X11DesktopTest, AnIncrementalTextWithinTheBoundsIsKeptAndRestored) {
  constexpr std::size_t kPiece = 64 * 1024, kPieces = 16;
  auto owner = std::make_unique<IncrementalOwner>(
      session_.name(), IncrementalOwner::Behaviour{static_cast<long>(kPiece * kPieces), kPiece, kPieces});
  auto snapshot = insertion::snapshot_clipboard_text(*desktop_);
  ASSERT_TRUE(snapshot);
  // Each 'p' is one UTF-16 unit: 65,536 × 16 = 1,048,576 units, plus the zero, times 2 gives
  // 2,097,154 bytes.
  EXPECT_EQ(snapshot->size(), (kPiece * kPieces + 1) * 2) << "every piece, as UTF-16 with its zero";
  ASSERT_TRUE(insertion::paste_text_to_focused_inner(*platform_, "dictated", foreground_));
  // With the owner gone, the text read next can only be the one the paste put back.
  owner.reset();
  EXPECT_EQ(session_.xclip_output(), std::string(kPiece * kPieces, 'p'));
}

TEST_F(X11DesktopTest, EveryFailureAfterTheClipboardWasTakenPutsTheEarlierTextBack) {
  struct Case {
    const char* name;
    // The number after the operation counts calls from 0. Allocations are 0 snapshot, 1 text, 2
    // exclusion; locks are 0 and 1 snapshot, 2 and 3 text, 4 exclusion. An extra allocation or
    // lock in the paste shifts these numbers.
    Fault fault;
  };
  // Blocks in the order the paste makes them: the snapshot's (allocated and locked by the
  // backend, locked again by the snapshot), the text's (locked by the paste, then read by the
  // backend), then the exclusion formats'.
  const Case cases[] = {
      {"text block not allocated", {Op::Allocate, 1, 1}},
      {"text block not locked", {Op::Lock, 2, 1}},
      {"exclusion block not allocated", {Op::Allocate, 2, 1}},
      {"exclusion block not locked", {Op::Lock, 4, 1}},
  };
  // Set up once, so each later case starts from whatever the case before it left on the clipboard.
  auto xclip = session_.xclip_holding("the user's text");
  for (const Case& c : cases) {
    desktop_->clear_faults();
    desktop_->inject(c.fault);
    EXPECT_FALSE(insertion::paste_text_to_focused_inner(*platform_, "dictated", foreground_)) << c.name;
    desktop_->clear_faults();
    EXPECT_EQ(session_.xclip_output(), "the user's text") << c.name;
  }
}

// ---- delivery into applications

TEST_F(X11DesktopTest, PasteReachesZenityAndTheClipboardGetsItsTextBack) {
  auto xclip = session_.xclip_holding("kept");
  auto zenity = focused_zenity();
  ASSERT_TRUE(insertion::paste_text_to_focused_inner(*platform_, kGreeting, foreground_));
  press_enter();
  // The newline is zenity's own, printed after the entry's text.
  EXPECT_EQ(zenity->read_output(), std::string(kGreeting) + "\n");
  EXPECT_EQ(session_.xclip_output(), "kept");
}

TEST_F(X11DesktopTest, ALargePasteReachesAGtkTextViewWholeAndTheClipboardGetsItsTextBack) {
  std::string text;
  for (int line = 0; text.size() < 1'000'000; ++line)
    text += std::to_string(line) + " Grüße aus Köln, 東京 👋, the quick brown fox\n";
  auto xclip = session_.xclip_holding("kept");
  auto zenity = focused_zenity("quillo-large", {"--text-info", "--editable"});
  ASSERT_TRUE(insertion::paste_text_to_focused_inner(*platform_, text, foreground_));
  // The text view may still be fetching pieces when the paste returns; pressing OK before they are
  // all in would cut the text short.
  desktop_->wait_for_transfers_done();
  // Ctrl+Tab leaves the text view for the OK button, Return presses it.
  const KeyInput ok[] = {{kControlKey, 0, 0}, {0x09, 0, 0}, {0x09, 0, kKeyUpFlag}, {kControlKey, 0, kKeyUpFlag}};
  desktop_->send_input(ok);
  press_enter();
  // No newline is added here, unlike with the entry dialog: the text's last line already ends in
  // one.
  EXPECT_EQ(zenity->read_output(30s), text);
  EXPECT_EQ(session_.xclip_output(), "kept");
}

TEST_F(X11DesktopTest, PasteWithAltStillHeldStillPastes) {
  auto zenity = focused_zenity();
  Display* d = session_.display();
  KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
  // The test never releases this key, so a release seen later comes from the paste. With Alt still
  // down, the target would get Ctrl+Alt+V.
  XTestFakeKeyEvent(d, alt, True, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(insertion::paste_text_to_focused_inner(*platform_, "pasted", foreground_));
  press_enter();
  EXPECT_EQ(zenity->read_output(), "pasted\n");
  char keys[32];
  XQueryKeymap(d, keys);
  // XQueryKeymap fills 256 bits, one per keycode, lowest bit first: keycode 64 is bit 0 of byte 8.
  EXPECT_FALSE(keys[alt / 8] & (1 << (alt % 8))) << "Alt was released before the paste";
}

TEST_F(X11DesktopTest, UnicodeTypingReachesZenityAndTheKeyboardMappingComesBack) {
  auto zenity = focused_zenity();
  X11Desktop::KeyboardMapping before = desktop_->keyboard_mapping();
  insertion::type_text_as_unicode_keys(*desktop_, kGreeting);
  press_enter();
  EXPECT_EQ(zenity->read_output(), std::string(kGreeting) + "\n");
  // The mapping may be given back after the typing call has returned, so comparing without this
  // wait could see the temporary one.
  desktop_->wait_for_mapping_restored();
  X11Desktop::KeyboardMapping after = desktop_->keyboard_mapping();
  EXPECT_EQ(after.keysyms, before.keysyms);
}

TEST_F(X11DesktopTest, TypingMoreDistinctCharactersThanSpareKeycodesStillArrivesWhole) {
  auto zenity = focused_zenity();
  std::u16string units;
  // X keycodes run from 8 to 255, at most 248, so 300 different characters can't all be bound at
  // once and some keycodes must be used again.
  for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c) units.push_back(c);
  std::string text = platform::to_utf8(units);
  insertion::type_text_as_unicode_keys(*desktop_, text);
  press_enter();
  EXPECT_EQ(zenity->read_output(), text + "\n");
}

// A target that falls behind (here: stopped for a second while the keys go out) still reads
// every typed key with the keysym it was sent with: keycodes are bound anew, and given their
// empty mapping back, only once the target has handled the keys sent before.
TEST_F(X11DesktopTest, TypingIntoATargetThatFallsBehindStillArrivesWhole) {
  std::u16string distinct;
  for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c) distinct.push_back(c);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"a few characters without keys of their own (the mapping's restore waits)", kGreeting},
      {"more such characters than spare keycodes (each rebinding waits)", platform::to_utf8(distinct)},
  };
  for (const Case& c : cases) {
    auto zenity = focused_zenity();
    X11Desktop::KeyboardMapping before = desktop_->keyboard_mapping();
    // While the dialog is stopped, the server goes on queuing key events for it, and it looks up
    // their keysyms after it resumes.
    ASSERT_EQ(::kill(zenity->pid(), SIGSTOP), 0);
    // The wake-up needs its own thread, because the typing below may wait for the stopped dialog
    // and would then never reach a SIGCONT placed after it.
    std::thread resume([&] {
      std::this_thread::sleep_for(1s);
      ::kill(zenity->pid(), SIGCONT);
    });
    insertion::type_text_as_unicode_keys(*desktop_, c.text);
    resume.join();
    press_enter();
    EXPECT_EQ(zenity->read_output(), c.text + "\n") << c.name;
    desktop_->wait_for_mapping_restored();
    EXPECT_EQ(desktop_->keyboard_mapping().keysyms, before.keysyms) << c.name;
  }
}

TEST_F(X11DesktopTest, TypingWithCapsLockOnKeepsTheCaseAndLeavesCapsLockOn) {
  auto zenity = focused_zenity();
  Display* d = session_.display();
  // Reads the server's own modifier state, where the Lock bit stays set for as long as Caps Lock
  // is on.
  auto caps_lock_on = [&] {
    Window root, child;
    int rx, ry, x, y;
    unsigned int mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &x, &y, &mask);
    return (mask & LockMask) != 0;
  };
  KeyCode caps = XKeysymToKeycode(d, XK_Caps_Lock);
  ASSERT_NE(caps, 0);
  // A press and a release together toggle the lock; the key isn't held while the text is typed.
  XTestFakeKeyEvent(d, caps, True, CurrentTime);
  XTestFakeKeyEvent(d, caps, False, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(wait_for(caps_lock_on));
  // Has letters of both cases, as Caps Lock would otherwise turn "ABC xyz" into "abc XYZ".
  const std::string text = "Grüße aus Köln, ABC xyz 42";
  insertion::type_text_as_unicode_keys(*desktop_, text);
  press_enter();
  EXPECT_EQ(zenity->read_output(), text + "\n");
  EXPECT_TRUE(caps_lock_on());
}

TEST_F(X11DesktopTest, UnicodeTypingReachesXterm) {
  std::string out_file = ::testing::TempDir() + "xterm-typed-" + std::to_string(::getpid());
  // The UTF-8 locale makes xterm pass the typed characters on as UTF-8. head ends after one line,
  // and with it the shell and xterm, so the typed newline is what closes the window.
  Child xterm({"env", "LC_ALL=C.UTF-8", "xterm", "-T", "quillo-xterm", "-e", "sh", "-c", "head -n 1 > '" + out_file + "'"}, session_.name());
  Window window = session_.wait_for_window("quillo-xterm");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(wait_for([&] {
    desktop_->set_foreground_window(window);
    return desktop_->foreground_window() == window;
  }));
  insertion::type_text_as_unicode_keys(*desktop_, "typed: Grüße 東京\n");
  // Waiting for the exit also ensures the file is complete before it is read.
  EXPECT_EQ(xterm.wait(), 0);
  std::ifstream in(out_file);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "typed: Grüße 東京\n");
  std::remove(out_file.c_str());
}

}  // namespace
}  // namespace quillo::platform::x11
