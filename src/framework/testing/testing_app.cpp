/*
 * Stands in for the desktop in unit tests by keeping windows, events, queued work and the exit
 * code in memory. TestingApp::start copies state and handlers out of the builder, creates the
 * windows and runs the setup hook; after that a test drives the app through invoke,
 * deliver_window_event, second_start and run_pending. Window operations pass through
 * TestingWindow::enter, which logs the call and may return an injected failure before any state
 * changes. The app's mutex guards its lists, and application callbacks run with it released so
 * that they can call back into the app.
 */
#include "framework/testing/testing_app.h"

#include <chrono>

namespace quillo::framework::testing {

// A hidden window starts unfocused even when its spec asks for focus.
TestingWindow::TestingWindow(TestingApp& app, WindowSpec spec, NativeWindowHandle native)
    : app_(app), spec_(std::move(spec)) {
  visible = spec_.visible;
  focused = spec_.visible && spec_.focus;
  focusable = spec_.focusable;
  always_on_top = spec_.always_on_top;
  skip_taskbar = spec_.skip_taskbar;
  // The spec's numbers are taken as physical pixels without scaling: 800 by 600 gives an
  // inner_size of 800 by 600, whatever scale is set to.
  size = {static_cast<std::uint32_t>(spec_.width), static_cast<std::uint32_t>(spec_.height)};
  handle = native;
}

// A second failure for the same operation replaces the first text.
void TestingWindow::fail(const std::string& operation, const std::string& error) {
  std::lock_guard lock(mutex_);
  failures_[operation] = error;
}

void TestingWindow::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::vector<std::string> TestingWindow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// The call is logged before the failure lookup, so calls() also lists operations that failed. An
// injected failure is not used up by one call; it stays until clear_failures.
std::optional<Error> TestingWindow::enter(const char* operation) {
  std::lock_guard lock(mutex_);
  calls_.emplace_back(operation);
  auto it = failures_.find(operation);
  if (it == failures_.end()) return std::nullopt;
  return Error{it->second};
}

// Leaves the calling method early with the injected error, which converts to Status and to any
// Result alike. It has to come first in each operation, so that a failed one leaves the window's
// fields as they were.
#define QUILLO_ENTER(op)                     \
  if (auto failure = enter(op)) return *failure

Status TestingWindow::show() {
  QUILLO_ENTER("show");
  visible = true;
  return {};
}
// Hiding drops the focus too, and a later show does not bring it back.
Status TestingWindow::hide() {
  QUILLO_ENTER("hide");
  visible = false;
  focused = false;
  return {};
}
// Acts as a request, not as a removal: the window goes only if no handler prevents it, and a
// prevented close still returns success. With an injected failure the handlers hear nothing.
Status TestingWindow::close() {
  QUILLO_ENTER("close");
  WindowEvent event(WindowEventKind::CloseRequested);
  app_.deliver_window_event(*this, event);
  return {};
}
Status TestingWindow::minimize() {
  QUILLO_ENTER("minimize");
  minimized = true;
  return {};
}
Status TestingWindow::unminimize() {
  QUILLO_ENTER("unminimize");
  minimized = false;
  return {};
}
Status TestingWindow::maximize() {
  QUILLO_ENTER("maximize");
  maximized = true;
  return {};
}
Status TestingWindow::unmaximize() {
  QUILLO_ENTER("unmaximize");
  maximized = false;
  return {};
}
Status TestingWindow::toggle_maximize() {
  QUILLO_ENTER("toggle_maximize");
  maximized = !maximized;
  return {};
}
// Changes this window's flag only; the other windows keep theirs.
Status TestingWindow::set_focus() {
  QUILLO_ENTER("set_focus");
  focused = true;
  return {};
}
Status TestingWindow::set_always_on_top(bool on_top) {
  QUILLO_ENTER("set_always_on_top");
  always_on_top = on_top;
  return {};
}
Status TestingWindow::set_skip_taskbar(bool skip) {
  QUILLO_ENTER("set_skip_taskbar");
  skip_taskbar = skip;
  return {};
}
Status TestingWindow::set_size(PhysicalSize new_size) {
  QUILLO_ENTER("set_size");
  size = new_size;
  return {};
}
Status TestingWindow::set_position(PhysicalPosition new_position) {
  QUILLO_ENTER("set_position");
  position = new_position;
  return {};
}
// There is no state to change; a test sees the drag through calls().
Status TestingWindow::start_dragging() {
  QUILLO_ENTER("start_dragging");
  return {};
}
Status TestingWindow::set_focusable(bool on) {
  QUILLO_ENTER("set_focusable");
  focusable = on;
  // Taking focusability away drops the focus, while giving it back does not restore it.
  if (!on) focused = false;
  return {};
}
Status TestingWindow::set_input_shape(const std::vector<InputShapeRect>& shape) {
  QUILLO_ENTER("set_input_shape");
  input_shape = shape;
  return {};
}
Result<bool> TestingWindow::is_visible() {
  QUILLO_ENTER("is_visible");
  return visible;
}
Result<bool> TestingWindow::is_minimized() {
  QUILLO_ENTER("is_minimized");
  return minimized;
}
Result<bool> TestingWindow::is_maximized() {
  QUILLO_ENTER("is_maximized");
  return maximized;
}
Result<bool> TestingWindow::is_focused() {
  QUILLO_ENTER("is_focused");
  return focused;
}
Result<PhysicalSize> TestingWindow::inner_size() {
  QUILLO_ENTER("inner_size");
  return size;
}
Result<PhysicalPosition> TestingWindow::outer_position() {
  QUILLO_ENTER("outer_position");
  return position;
}
Result<double> TestingWindow::scale_factor() {
  QUILLO_ENTER("scale_factor");
  return scale;
}
Result<std::optional<Monitor>> TestingWindow::current_monitor() {
  QUILLO_ENTER("current_monitor");
  return monitor;
}
Result<std::optional<Monitor>> TestingWindow::primary_monitor() {
  QUILLO_ENTER("primary_monitor");
  return primary;
}
Result<NativeWindowHandle> TestingWindow::native_handle() {
  QUILLO_ENTER("native_handle");
  return handle;
}

#undef QUILLO_ENTER

// The app must be owned by a shared_ptr, because invoke calls shared_from_this.
std::shared_ptr<TestingApp> TestingApp::create() { return std::shared_ptr<TestingApp>(new TestingApp()); }

std::pair<std::shared_ptr<TestingApp>, Status> TestingApp::start(const AppBuilder& builder,
                                                                 const std::vector<WindowSpec>& windows) {
  auto app = create();
  // State and handlers go in before the first window and the setup hook, so the hook finds managed
  // values, handlers and windows in place.
  builder.apply_managed_state(app->state());
  app->command_handler_ = builder.command_handler();
  app->window_event_handlers_ = builder.window_event_handlers();
  app->second_instance_ = builder.second_instance_handler();
  for (const WindowSpec& spec : windows) {
    auto created = app->create_window(spec);
    // Windows created before the failing one remain in the returned app, and the setup hook is not
    // run.
    if (!created) return {app, std::move(created).take_error()};
  }
  if (builder.setup_hook()) {
    Status setup = builder.setup_hook()(*app);
    if (!setup) return {app, setup};
  }
  return {app, {}};
}

std::shared_ptr<Window> TestingApp::get_window(std::string_view label) { return window(label); }

// Gives null for an unknown label. The returned pointer keeps the window object alive after
// remove_window has dropped it from the list.
std::shared_ptr<TestingWindow> TestingApp::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

Result<std::shared_ptr<Window>> TestingApp::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  // An injected failure is looked up before the duplicate check, so its text wins when both apply.
  if (auto it = create_failures_.find(spec.label); it != create_failures_.end()) return err(it->second);
  for (auto& w : windows_)
    if (w->label() == spec.label) return err("a window with the label `" + spec.label + "` already exists");
  // Handles advance only for windows really made: the first gets 0x1001 and the next 0x1002, even
  // if a creation failed in between.
  auto w = std::make_shared<TestingWindow>(*this, spec, next_handle_++);
  w->monitor = w->primary = new_window_monitor_;
  windows_.push_back(w);
  return std::shared_ptr<Window>(w);
}

void TestingApp::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

void TestingApp::fail_create(const std::string& label, const std::string& error) {
  std::lock_guard lock(mutex_);
  create_failures_[label] = error;
}

void TestingApp::set_monitor_for_new_windows(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  new_window_monitor_ = std::move(monitor);
}

void TestingApp::fail_emits(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  emit_failure_ = std::move(error);
}

// A failing emit is not recorded, so events() holds successful ones only.
Status TestingApp::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  if (emit_failure_) return err(*emit_failure_);
  events_.push_back({std::nullopt, std::string(event), payload});
  return {};
}

// The label is not compared with the existing windows; it is recorded as given.
Status TestingApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  if (emit_failure_) return err(*emit_failure_);
  events_.push_back({std::string(label), std::string(event), payload});
  return {};
}

std::vector<EmittedEvent> TestingApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void TestingApp::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

// Only queues, whichever thread calls; nothing runs until the test calls run_pending.
void TestingApp::run_on_main_thread(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(fn));
}

// Takes one function at a time until the queue is empty, so work queued by a running function is
// run and counted as well: with two queued, the first of which queues another, the result is 3.
int TestingApp::run_pending() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return ran;
      fn = std::move(pending_.front());
      pending_.pop_front();
    }
    // Runs outside the lock because the function may call emit or run_on_main_thread, which take
    // the same non-recursive mutex and would deadlock.
    fn();
    ++ran;
  }
}

// Records the code without ending anything. The first call wins: exit(2) followed by exit(0)
// leaves 2.
void TestingApp::exit(int code) {
  std::lock_guard lock(mutex_);
  if (!exit_code_) exit_code_ = code;
}

std::optional<int> TestingApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

namespace {

// Turns the responder's callback into something a test can block on. The outcome may be settled
// from any thread, before or during the wait.
class WaitingResponder : public Responder {
 public:
  void resolve(Json value) override { settle(true, std::move(value)); }
  void reject(Json reason) override { settle(false, std::move(reason)); }

  std::optional<Settled> wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate covers an answer that came before the wait began and also spurious wake-ups;
    // on timeout the outcome is still empty.
    settled_cv_.wait_for(lock, timeout, [&] { return outcome_.has_value(); });
    return outcome_;
  }

 private:
  void settle(bool resolved, Json value) {
    std::lock_guard lock(mutex_);
    // The first answer stands, and later ones are dropped.
    if (outcome_) return;
    outcome_ = Settled{resolved, std::move(value)};
    settled_cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable settled_cv_;
  std::optional<Settled> outcome_;
};

}  // namespace

std::optional<Settled> TestingApp::invoke(const std::string& name, std::variant<Json, Bytes> body,
                                          const std::string& label, std::chrono::milliseconds timeout) {
  // Shared with the invocation, so a command that answers after the timeout still has a live
  // object to settle.
  auto responder = std::make_shared<WaitingResponder>();
  CommandInvocation invocation{name, std::move(body), label,
                               std::static_pointer_cast<App>(shared_from_this()), responder};
  if (!command_handler_ || !command_handler_(invocation)) return std::nullopt;
  // Blocks the calling thread without running queued work, so a command that answers from
  // run_on_main_thread needs another thread to call run_pending meanwhile.
  auto outcome = responder->wait(timeout);
  // A timeout is reported as a rejection, to keep it apart from the empty result for an unknown
  // command.
  if (!outcome) return Settled{false, Json("test: no answer within the time limit")};
  return outcome;
}

void TestingApp::deliver_window_event(Window& target, WindowEvent& event) {
  // Handlers run in order on the calling thread and share one event object, so the check below
  // sees a close prevented by any of them.
  for (const auto& handler : window_event_handlers_) handler(target, event);
  if (event.kind() == WindowEventKind::CloseRequested && !event.close_prevented()) {
    remove_window(target.label());
  }
}

void TestingApp::second_start(std::vector<std::string> args, std::string cwd) {
  // Without an installed handler the second start is ignored.
  if (second_instance_) second_instance_(*this, std::move(args), std::move(cwd));
}

}  // namespace quillo::framework::testing
