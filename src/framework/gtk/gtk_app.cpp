#include "framework/gtk/gtk_app.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's, not ours

#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "core/private_files.h"
#include "framework/asset_answer.h"
#include "framework/bridge.h"
#include "framework/bridge_script.h"
#include "framework/downloads.h"
#include "framework/gtk/glib_log.h"
#include "framework/gtk/input_shape.h"
#include "framework/gtk/icon_pixbuf.h"
#include "framework/gtk/main_loop.h"
#include "framework/gtk/move_drag.h"
#include "framework/gtk/single_instance.h"
#include "framework/gtk/status_icon_tray.h"
#include "framework/gtk/webview_policies.h"
#include "framework/gtk/x11_hotkeys.h"
#include "framework/page_events.h"

namespace quillo::framework::gtk {

namespace {

// Whether the pointer is in an X window (its input shape counts), asked of the X server: GDK
// answers from the geometry it last heard of, which lags behind a move the window has just made.
bool x11_pointer_in(GdkWindow* toplevel) {
  GdkDisplay* gdk_display = gdk_window_get_display(toplevel);
  Display* display = GDK_WINDOW_XDISPLAY(toplevel);
  const ::Window target = GDK_WINDOW_XID(toplevel);
  ::Window at = DefaultRootWindow(display);
  bool in = false;
  // A window manager's frame on the way down may be gone by the time it is asked.
  gdk_x11_display_error_trap_push(gdk_display);
  // Down from the root through a window manager's frame, if there is one.
  for (int depth = 0; depth < 8 && at != None && !in; ++depth) {
    ::Window root = 0, child = None;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, at, &root, &child, &root_x, &root_y, &x, &y, &mask)) break;
    in = child == target;
    at = child;
  }
  return gdk_x11_display_error_trap_pop(gdk_display) == 0 && in;
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(file, arg, '\0')) args.push_back(arg);
  return args;
}

std::string current_folder() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

// For the whole-program tests only: when this variable names a file, every event sent to the
// pages is appended to it as one line, "{target or *} {event}", and every call of a program
// command as "invoke {command}". Only names on the configuration's allow-list get their payload
// or arguments appended as compact JSON: others may carry the user's keys ("enhancement:sync",
// the settings commands).
constexpr const char* kEventLogVariable = "QUILLO_TEST_EVENT_LOG";

// `detail` is the allowed payload or arguments as JSON, or empty.
void append_log_line(const std::filesystem::path& file, std::string_view head, std::string_view name,
                     std::string_view detail) {
  std::ofstream out(file, std::ios::app);
  out << head << ' ' << name;
  if (!detail.empty()) out << ' ' << detail;
  out << '\n';
}

// One script message's text; none when the page sent something else.
std::optional<std::string> message_text(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  char* text = jsc_value_to_string(message);
  std::string copy = text;
  g_free(text);
  return copy;
}

void set_default_window_icon(const context::WindowIcon& icon) {
  if (GdkPixbuf* pixbuf = icon_pixbuf(icon)) {
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
}

// Settles one page call through WebKit's script-message reply; any thread may settle it.
class ScriptReplyResponder final : public Responder {
 public:
  ScriptReplyResponder(std::shared_ptr<MainThread> main, WebKitScriptMessageReply* reply, JSCContext* context)
      : main_(std::move(main)), reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~ScriptReplyResponder() override {
    if (!reply_) return;
    auto release = [reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (main_->is_current()) release();
    else main_->post(release);
  }

  void resolve(Json value) override { settle(Json{{"ok", true}, {"value", std::move(value)}}); }
  void reject(Json reason) override { settle(Json{{"ok", false}, {"error", std::move(reason)}}); }

 private:
  void settle(Json answer) {
    if (settled_.exchange(true)) return;
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* context = std::exchange(context_, nullptr);
    auto send = [reply, context, text = dump(answer)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (main_->is_current()) send();
    else main_->post(std::move(send));
  }

  std::shared_ptr<MainThread> main_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> settled_{false};
};

class WebviewApp;

// A page on a loaded machine can take seconds to unload, and one that hangs holds the end (or its
// closed window, hidden) this long; a page whose process has gone is not waited for at all.
constexpr guint kUnloadBoundMs = 10000;

// GTK sizes a window the user cannot resize by its content's natural size, and a web view's
// natural height is its document's, never less than the view itself: such a window could grow
// but never shrink back. So every window stays resizable for GTK, and one the user may not
// resize gets equal minimum and maximum sizes, which window managers take as a fixed size (as
// GTK's own non-resizable windows are announced).
constexpr GdkWindowHints kFixedSizeHints = static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);

GdkGeometry fixed_geometry(int width, int height) {
  GdkGeometry fixed{};
  fixed.min_width = fixed.max_width = width;
  fixed.min_height = fixed.max_height = height;
  return fixed;
}

void fix_window_size(::GtkWindow* window, int width, int height) {
  GdkGeometry fixed = fixed_geometry(width, height);
  gtk_window_set_geometry_hints(window, nullptr, &fixed, kFixedSizeHints);
}

class WebviewWindow final : public Window, public std::enable_shared_from_this<WebviewWindow> {
 public:
  WebviewWindow(std::weak_ptr<WebviewApp> app, std::shared_ptr<MainThread> main, const WindowSpec& spec)
      : app_(std::move(app)), main_(std::move(main)), label_(spec.label), resizable_(spec.resizable),
        token_(bridge_token()) {}

  std::string label() const override { return label_; }

  Status show() override {
    return on_window([](::GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  }
  Status hide() override {
    return on_window([](::GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }
  Status close() override;
  Status minimize() override { return on_window(gtk_window_iconify); }
  Status unminimize() override { return on_window(gtk_window_deiconify); }
  Status maximize() override { return on_window(gtk_window_maximize); }
  Status unmaximize() override { return on_window(gtk_window_unmaximize); }
  Status toggle_maximize() override {
    return on_window([](::GtkWindow* w) {
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
      else gtk_window_maximize(w);
    });
  }
  Status set_focus() override { return on_window(gtk_window_present); }
  Status set_always_on_top(bool on_top) override {
    return on_window([on_top](::GtkWindow* w) { gtk_window_set_keep_above(w, on_top); });
  }
  Status set_skip_taskbar(bool skip) override {
    return on_window([skip](::GtkWindow* w) { gtk_window_set_skip_taskbar_hint(w, skip); });
  }
  Status set_size(PhysicalSize size) override {
    return on_window([this, size](::GtkWindow* w) {
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      int width = static_cast<int>(size.width) / scale, height = static_cast<int>(size.height) / scale;
      if (!resizable_) fix_window_size(w, width, height);
      gtk_window_resize(w, width, height);
      // GTK moves a shown window at once but would resize it only with its next frame: the size
      // goes to the X server now, so a size and a position given one after the other arrive in
      // that order. GTK's own request for the same size follows; it finds the window at that
      // size already, or waits for the answer this one gets.
      // A fixed size's new limits go first: a window manager holds a resize to the limits it has.
      if (!gtk_widget_get_mapped(GTK_WIDGET(w))) return;
      GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(w));
      if (!resizable_) {
        GdkGeometry fixed = fixed_geometry(width, height);
        gdk_window_set_geometry_hints(shown, &fixed, kFixedSizeHints);
      }
      gdk_window_resize(shown, width, height);
    });
  }
  Status set_position(PhysicalPosition position) override {
    return on_window([position](::GtkWindow* w) {
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      gtk_window_move(w, position.x / scale, position.y / scale);
    });
  }
  Status start_dragging() override { return on_window(begin_move_while_button_held); }

  Status set_focusable(bool focusable) override {
    return on_window([focusable](::GtkWindow* w) { set_window_focusable(w, focusable); });
  }
  Status set_input_shape(const std::vector<InputShapeRect>& shape) override {
    return on_window([self = shared_from_this(), shape](::GtkWindow* w) {
      set_window_input_shape(w, shape);
      self->input_shape_ = shape;
      self->follow_compositing();
    });
  }

  Result<bool> is_visible() override {
    return query<bool>([](::GtkWindow* w) -> Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; });
  }
  Result<bool> is_minimized() override {
    return query<bool>([](::GtkWindow* w) -> Result<bool> {
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
      return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
  }
  Result<bool> is_maximized() override {
    return query<bool>([](::GtkWindow* w) -> Result<bool> { return gtk_window_is_maximized(w) != FALSE; });
  }
  Result<bool> is_focused() override {
    return query<bool>([](::GtkWindow* w) -> Result<bool> { return gtk_window_is_active(w) != FALSE; });
  }
  Result<PhysicalSize> inner_size() override {
    return query<PhysicalSize>([](::GtkWindow* w) -> Result<PhysicalSize> {
      int width = 0, height = 0, scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      gtk_window_get_size(w, &width, &height);
      return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
    });
  }
  Result<PhysicalPosition> outer_position() override {
    return query<PhysicalPosition>([](::GtkWindow* w) -> Result<PhysicalPosition> {
      int x = 0, y = 0, scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      gtk_window_get_position(w, &x, &y);
      return PhysicalPosition{x * scale, y * scale};
    });
  }
  Result<double> scale_factor() override {
    return query<double>([](::GtkWindow* w) -> Result<double> { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); });
  }
  Result<std::optional<Monitor>> current_monitor() override {
    return query<std::optional<Monitor>>([](::GtkWindow* w) -> Result<std::optional<Monitor>> {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
      GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
      return describe(monitor);
    });
  }
  Result<std::optional<Monitor>> primary_monitor() override {
    return query<std::optional<Monitor>>([](::GtkWindow* w) -> Result<std::optional<Monitor>> {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
      // Without a primary output set, X11 counts the first monitor as primary.
      if (!monitor) monitor = gdk_display_get_monitor(display, 0);
      return describe(monitor);
    });
  }
  Result<NativeWindowHandle> native_handle() override {
    return query<NativeWindowHandle>([](::GtkWindow* w) -> Result<NativeWindowHandle> {
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
      if (!native || !GDK_IS_X11_WINDOW(native)) return err("the window has no X11 window");
      return static_cast<NativeWindowHandle>(GDK_WINDOW_XID(native));
    });
  }

  // Main thread only, from here on.
  Status build(const WindowSpec& spec, WebKitWebContext* context, const GtkAppConfig& config,
               const NotificationSender* notifications);
  WebKitWebView* view() const { return view_; }
  void deliver_event(const std::string& event, const std::string& payload_json) {
    if (!view_) return;
    if (auto script = listeners_.delivery(event, payload_json)) run_script(*script, nullptr, nullptr);
  }
  // As deliver_event, for a superseded event (page_events.h).
  void deliver_superseding(const std::string& event, std::string payload_json) {
    if (!view_) return;
    if (auto script = listeners_.superseding_delivery(event, std::move(payload_json))) run_superseding(event, *script);
  }
  PageListeners& listeners() { return listeners_; }
  void destroy_quietly() {
    quiet_ = true;
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  }
  // Closes without window events, after the page's unload handlers have run; at once when its
  // web process has gone, as nothing will unload then.
  void close_quietly() {
    quiet_ = true;
    if (!window_) return;
    if (process_gone_) destroy_soon();
    else close_after_unload();
  }

 private:
  template <class F>
  Status on_window(F fn) {
    return main_->call<void>([self = shared_from_this(), fn]() -> Status {
      if (!self->window_) return err(self->closed_error());
      fn(self->window_);
      return {};
    });
  }
  template <class T, class F>
  Result<T> query(F fn) {
    return main_->call<T>([self = shared_from_this(), fn]() -> Result<T> {
      if (!self->window_) return err(self->closed_error());
      return fn(self->window_);
    });
  }
  std::string closed_error() const { return "the window `" + label_ + "` is closed"; }

  static std::optional<Monitor> describe(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    auto u = [scale](int v) { return static_cast<std::uint32_t>(v * scale); };
    return Monitor{model ? model : "",
                   {area.x * scale, area.y * scale},
                   {u(area.width), u(area.height)},
                   {work.x * scale, work.y * scale},
                   {u(work.width), u(work.height)},
                   static_cast<double>(scale)};
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  // A page whose process has gone (a signal to the whole session ends it too) never unloads:
  // while the program ends, its window goes at once rather than at the unload bound.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  // Destroys the window from the loop, outside the view's own signal handlers.
  void destroy_soon(guint after_ms = 0);
  // The view's close: the window is hidden at once and goes when the page has finished unloading.
  void close_once_unloaded();
  static void on_unloaded(GObject* view, GAsyncResult* result, gpointer window);
  // Closes the window once the page has run its unload handlers, whose calls to the program
  // (a last save, say) still reach it: destroying the view at once would drop them.
  void close_after_unload();
  // A close request: keys typed before it may still wait for a busy page (the view hands the
  // page a key only once it has handled the one before), and closing now would drop them. A
  // marker key goes after them; the view hands it back unhandled once the page has had every key
  // before it, and the window then closes after the unload, or at the bound all the same.
  void close_after_keys();
  static gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_view_leave(GtkWidget* view, GdkEventCrossing* event, gpointer);
  static gboolean on_keys_bound(gpointer self);
  // The page is still at work while a close waits for its keys: the bound counts from now.
  void restart_keys_bound();
  void close_now_keys_are_in();
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_clipboard_read_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  void deliver_window_event(WindowEventKind kind, WindowEvent* out = nullptr);
  // Without a compositing manager clear pixels show as black: a window with an input shape then
  // shows only that shape. With a compositing manager the whole window shows, its shadows
  // blending in. A shape that would leave nothing of the window on the screen is not applied: a
  // page whose window is fully covered gets no animation frames, and the page draws its shape
  // (its regions) on those.
  void follow_compositing();
  static void on_composited_changed(GdkScreen*, gpointer self);
  void follow_draw_path();

  void run_script(const std::string& script, GAsyncReadyCallback done, gpointer data) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, done, data);
  }
  void run_superseding(const std::string& event, const std::string& script) {
    run_script(script, on_superseding_delivered, new DeliveryDone{weak_from_this(), event});
  }
  struct DeliveryDone {
    std::weak_ptr<WebviewWindow> window;
    std::string event;
  };
  static void on_superseding_delivered(GObject* view, GAsyncResult* result, gpointer data);

  std::weak_ptr<WebviewApp> app_;
  std::shared_ptr<MainThread> main_;
  std::string label_;
  bool resizable_;
  bool transparent_ = false;
  // The view's drawing path under a compositing manager (the settings' own default).
  WebKitHardwareAccelerationPolicy composited_policy_ = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  std::string token_;
  // Main thread only.
  ::GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  PageListeners listeners_;
  std::optional<std::vector<InputShapeRect>> input_shape_;
  std::optional<std::vector<InputShapeRect>> visible_shape_;  // the last shape applied; none: the whole window
  bool visible_shape_applied_ = false;
  GdkRectangle last_geometry_{};
  bool quiet_ = false;
  bool process_gone_ = false;  // the document's web process has ended
  bool closing_ = false;       // the view has closed; the window waits for the page's unload
  bool closing_unasked_ = false;  // within the view's try-close
  guint keys_bound_ = 0;       // set while a close waits for the keys typed before it
  gint64 keys_wait_from_ = 0;  // when that wait began (monotonic µs)
  ViewPolicies policies_;
};

// The marker key of a close: no keyboard has it, and the pages give it no meaning.
constexpr guint kCloseMarkerKeyval = GDK_KEY_F35;
// How long a close waits for a page that has sent nothing to take the keys typed before it: a
// page busy with a long note takes a key between two of its pieces and hands its changes over
// as it goes, so each message it sends starts the wait anew.
constexpr guint kKeysBoundMs = 30000;
// However busy the page, its messages start that wait anew only within this time of the close.
constexpr gint64 kKeysLongestWaitUs = 120 * G_USEC_PER_SEC;

class WebviewApp final : public App, public SaveChoiceMemory {
 public:
  WebviewApp(const AppBuilder& builder, const GtkAppConfig& config)
      : main_(adopt_gtk_main_thread()), builder_(builder), config_(config),
        hotkeys_(main_, builder.has_service(Service::GlobalShortcuts)), tray_(main_) {}

  std::shared_ptr<WebviewApp> self() { return std::static_pointer_cast<WebviewApp>(shared_from_this()); }
  const std::shared_ptr<MainThread>& main() const { return main_; }

  std::shared_ptr<Window> get_window(std::string_view label) override { return find(label); }

  std::shared_ptr<WebviewWindow> find(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    for (auto& w : windows_)
      if (w->label() == label) return w;
    return nullptr;
  }

  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override {
    return main_->call<std::shared_ptr<Window>>([self = self(), spec]() -> Result<std::shared_ptr<Window>> {
      if (self->find(spec.label)) return err("a window with the label `" + spec.label + "` already exists");
      auto window = std::make_shared<WebviewWindow>(self, self->main_, spec);
      Status built = window->build(spec, self->web_context_, self->config_, &self->notifications_);
      if (!built) return std::move(built).take_error();
      std::lock_guard lock(self->windows_mutex_);
      self->windows_.push_back(window);
      return std::shared_ptr<Window>(window);
    });
  }

  Status emit(std::string_view event, const Json& payload) override { return send_event({}, event, payload); }
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    return send_event(std::string(label), event, payload);
  }

  void run_on_main_thread(std::function<void()> fn) override { main_->post(std::move(fn)); }

  void exit(int code) override {
    auto quit = [self = self(), code] {
      if (!self->exit_code_) self->exit_code_ = code;
      if (self->loop_running_) self->quit_after_unload();
    };
    if (main_->is_current()) quit();
    else main_->post(quit);
  }

  std::string page_origin() const override { return std::string(kPageOrigin); }
  HotkeyService& hotkeys() override { return hotkeys_; }
  TrayService& tray() override { return tray_; }
  context::WindowIcon default_window_icon() const override { return config_.window_icon; }

  // Main thread only, from here on.
  void start_web_context();
  Status start(const std::vector<WindowSpec>& windows);
  int run_loop() {
    if (!exit_code_) {
      loop_running_ = true;
      gtk_main();
      loop_running_ = false;
    }
    return exit_code_.value_or(0);
  }
  // The loop ends once every page has unloaded (their unload handlers save what is still
  // pending, such as the notes window's last edits), or after a bound when one never does.
  void quit_after_unload() {
    if (unload_bound_) return;
    unload_bound_ = g_timeout_add(kUnloadBoundMs, on_unload_bound, this);
    std::vector<std::shared_ptr<WebviewWindow>> windows;
    {
      std::lock_guard lock(windows_mutex_);
      windows = windows_;
    }
    for (auto& w : windows) w->close_quietly();
    quit_when_unloaded();
  }
  void quit_when_unloaded() {
    bool unloaded;
    {
      std::lock_guard lock(windows_mutex_);
      unloaded = windows_.empty();
    }
    if (unload_bound_ && unloaded && loop_running_) gtk_main_quit();
  }
  static gboolean on_unload_bound(gpointer data) {
    auto* self = static_cast<WebviewApp*>(data);
    self->unload_bound_ = 0;
    if (self->loop_running_) gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  // Ends the program as its quit does on SIGTERM (a session ending, a service manager).
  void quit_on_terminate() {
    terminate_source_ = g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
      static_cast<WebviewApp*>(data)->exit(0);
      return G_SOURCE_CONTINUE;
    }, this);
  }
  void shut_down() {
    if (terminate_source_) g_source_remove(terminate_source_);
    terminate_source_ = 0;
    if (unload_bound_) g_source_remove(unload_bound_);
    unload_bound_ = 0;
    hotkeys_.detach();
    tray_.remove();
    main_->stop();
    std::vector<std::shared_ptr<WebviewWindow>> windows;
    {
      std::lock_guard lock(windows_mutex_);
      windows = windows_;
    }
    for (auto& w : windows) w->destroy_quietly();
    if (web_context_) {
      g_signal_handlers_disconnect_by_data(web_context_, &page_origin_);
      g_signal_handlers_disconnect_by_data(web_context_, &downloads_);
      g_object_unref(web_context_);
    }
    web_context_ = nullptr;
  }
  void forget(const std::string& label) {
    {
      std::lock_guard lock(windows_mutex_);
      std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
    }
    quit_when_unloaded();
  }
  void deliver_window_event(Window& window, WindowEvent& event) {
    for (const auto& handler : builder_.window_event_handlers()) handler(window, event);
  }
  void route(PageCall call) {
    if (event_log_ && !call.name.starts_with(kFrameworkCallPrefix)) {
      const Json* args = std::get_if<Json>(&call.body);
      append_log_line(*event_log_, "invoke", call.name,
                      args && config_.event_log_details.contains(call.name) ? dump(*args) : std::string());
    }
    route_page_call(shared_from_this(), std::move(call), routes_);
  }

  void remember_save_choice(const std::string& window_label, std::optional<std::filesystem::path> path) override {
    if (path) save_choices_[window_label] = std::move(*path);
    else save_choices_.erase(window_label);
  }
  void second_start(StartRequest request) {
    if (const auto& handler = builder_.second_instance_handler()) handler(*this, std::move(request.args), std::move(request.cwd));
  }

 private:
  Status send_event(std::optional<std::string> target, std::string_view event, const Json& payload) {
    auto deliver = [self = self(), target = std::move(target), event = std::string(event), text = dump(payload)] {
      std::vector<std::shared_ptr<WebviewWindow>> windows;
      {
        std::lock_guard lock(self->windows_mutex_);
        windows = self->windows_;
      }
      bool superseded = self->config_.superseded_events.contains(event);
      for (auto& w : windows) {
        if (target && w->label() != *target) continue;
        if (superseded) w->deliver_superseding(event, text);
        else w->deliver_event(event, text);
      }
      if (self->event_log_)
        append_log_line(*self->event_log_, target.value_or("*"), event,
                        self->config_.event_log_details.contains(event) ? std::string_view(text) : std::string_view());
    };
    if (main_->is_current()) deliver();
    else if (!main_->post(std::move(deliver))) return err(kApplicationEnded);
    return {};
  }
  void add_event_operations();
  void route_downloads();
  std::shared_ptr<WebviewWindow> window_of(WebKitWebView* view) {
    std::lock_guard lock(windows_mutex_);
    for (auto& w : windows_)
      if (w->view() == view) return w;
    return nullptr;
  }

  std::shared_ptr<MainThread> main_;
  const AppBuilder& builder_;
  const GtkAppConfig& config_;
  BridgeRoutes routes_;
  WebKitWebContext* web_context_ = nullptr;
  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WebviewWindow>> windows_;
  std::optional<int> exit_code_;
  bool loop_running_ = false;
  guint unload_bound_ = 0;  // set while the pages unload before the loop ends
  guint terminate_source_ = 0;
  X11Hotkeys hotkeys_;
  StatusIconTray tray_;
  std::optional<std::filesystem::path> event_log_;
  std::string page_origin_{kPageOrigin};
  NotificationSender notifications_;
  DownloadRoutes downloads_;
  std::map<std::string, std::filesystem::path> save_choices_;  // by window label; main thread only
};

Status WebviewWindow::close() {
  return on_window([self = shared_from_this()](::GtkWindow*) {
    WindowEvent event(WindowEventKind::CloseRequested);
    self->deliver_window_event(WindowEventKind::CloseRequested, &event);
    if (!event.close_prevented()) self->close_after_keys();
  });
}

void WebviewWindow::close_after_keys() {
  if (keys_bound_) return;  // a close already waits
  // Only a window on the screen has been typed into.
  bool shown = window_ && gtk_widget_get_mapped(GTK_WIDGET(window_));
  GdkWindow* target = shown && view_ && !process_gone_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
  GdkSeat* seat = target ? gdk_display_get_default_seat(gdk_window_get_display(target)) : nullptr;
  GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  if (!keyboard) {
    close_after_unload();
    return;
  }
  keys_bound_ = g_timeout_add(kKeysBoundMs, on_keys_bound, this);
  keys_wait_from_ = g_get_monotonic_time();
  GdkEvent* marker = gdk_event_new(GDK_KEY_PRESS);
  marker->key.window = GDK_WINDOW(g_object_ref(target));
  marker->key.send_event = TRUE;
  // On the clock of the keys and clicks before it, which the page compares the marker's time
  // with: stamped "now" it could read as older than the last click and be taken as a key late
  // for the note that click left.
  GdkDisplay* display = gdk_window_get_display(target);
  marker->key.time = GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_user_time(display) : GDK_CURRENT_TIME;
  marker->key.keyval = kCloseMarkerKeyval;
  gdk_event_set_device(marker, keyboard);
  gtk_widget_event(GTK_WIDGET(view_), marker);
  gdk_event_free(marker);
}

void WebviewWindow::restart_keys_bound() {
  if (!keys_bound_ || g_get_monotonic_time() - keys_wait_from_ >= kKeysLongestWaitUs) return;
  g_source_remove(keys_bound_);
  keys_bound_ = g_timeout_add(kKeysBoundMs, on_keys_bound, this);
}

void WebviewWindow::close_now_keys_are_in() {
  if (!keys_bound_) return;
  g_source_remove(keys_bound_);
  keys_bound_ = 0;
  if (window_) close_after_unload();
}

// The view takes its window's new size a frame after the window has it: a pointer resting where
// the window grew is then in the window but not yet in the view, and that crossing is no leave
// the page should hear (the dock would close under the pointer). A pointer that went elsewhere is.
gboolean WebviewWindow::on_view_leave(GtkWidget* view, GdkEventCrossing* event, gpointer) {
  GdkDevice* pointer = gdk_event_get_device(reinterpret_cast<GdkEvent*>(event));
  if (event->detail != GDK_NOTIFY_ANCESTOR || !pointer) return FALSE;
  GdkWindow* toplevel = gtk_widget_get_window(gtk_widget_get_toplevel(view));
  if (!toplevel) return FALSE;
  if (GDK_IS_X11_WINDOW(toplevel)) return x11_pointer_in(toplevel);
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  return under && gdk_window_get_toplevel(under) == toplevel;
}

// A key the page left unhandled comes to the window; the marker means every key before it is in.
gboolean WebviewWindow::on_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != kCloseMarkerKeyval || !event->send_event) return FALSE;
  static_cast<WebviewWindow*>(data)->close_now_keys_are_in();
  return TRUE;
}

gboolean WebviewWindow::on_keys_bound(gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  self->keys_bound_ = 0;
  if (self->window_) self->close_after_unload();
  return G_SOURCE_REMOVE;
}

void WebviewWindow::close_after_unload() {
  auto self = shared_from_this();  // the window may be destroyed within
  if (!view_) {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    return;
  }
  // WebKit closes the view within this call when it has no page to ask.
  closing_unasked_ = true;
  webkit_web_view_try_close(view_);
  closing_unasked_ = false;
}

void WebviewWindow::follow_compositing() {
  if (!window_ || !input_shape_) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  bool shows_something = false;
  for (const ShapeBox& box : input_shape_boxes(*input_shape_, gtk_widget_get_scale_factor(widget)))
    shows_something |= box.x < width && box.y < height && box.x + box.width > 0 && box.y + box.height > 0;
  bool composited = gdk_screen_is_composited(gtk_widget_get_screen(widget));
  // The page sends its regions again after every change of its layout: the same shape set again
  // would only make the X server send the window new exposures.
  std::optional<std::vector<InputShapeRect>> visible;
  if (!composited && shows_something) visible = input_shape_;
  if (visible_shape_applied_ && visible_shape_ == visible) return;
  set_window_visible_shape(window_, visible ? &*visible : nullptr);
  visible_shape_ = std::move(visible);
  visible_shape_applied_ = true;
}

// A transparent window holds small floating views that animate. Without a compositing manager
// its visible shape is cut to the page's regions, and the page draws directly: a frame costs
// only its changed pixels, where the compositing path renders and composites the whole window
// through GL (in software, without a GPU) on every frame. Under a compositing manager the
// window's alpha shows, and the direct path keeps the pixels of what the page drew earlier where
// it now draws nothing (a pill's wider frames, the dock's buttons): there every frame is drawn
// whole by the compositing path.
void WebviewWindow::follow_draw_path() {
  if (!transparent_ || !view_ || !window_) return;
  bool composited = gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)));
  auto policy = composited ? composited_policy_ : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  if (webkit_settings_get_hardware_acceleration_policy(settings) != policy)
    webkit_settings_set_hardware_acceleration_policy(settings, policy);
}

void WebviewWindow::on_composited_changed(GdkScreen*, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  self->follow_draw_path();
  self->follow_compositing();
}

void WebviewWindow::on_superseding_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DeliveryDone> done(static_cast<DeliveryDone*>(data));
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  auto self = done->window.lock();
  if (!self) return;
  std::optional<std::string> next = self->listeners_.superseding_delivered(done->event);
  if (next && self->view_) self->run_superseding(done->event, *next);
}

void WebviewWindow::on_view_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  if (!self->closing_unasked_) self->close_once_unloaded();
  else if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));  // no handler of the page ran
}

// WebKit closes the view 50 ms after asking the page to unload, answered or not (and once more
// when the answer comes): on a busy machine the unload handlers are still running then, and
// what they hand to the program would go with the view. A script asked for now runs after them,
// and its answer comes after their calls, on the same channel.
void WebviewWindow::close_once_unloaded() {
  if (closing_ || !window_) return;
  closing_ = true;
  gtk_widget_hide(GTK_WIDGET(window_));
  if (process_gone_) {
    destroy_soon();
    return;
  }
  run_script("undefined", on_unloaded, new std::weak_ptr<WebviewWindow>(weak_from_this()));
  destroy_soon(kUnloadBoundMs);
}

void WebviewWindow::on_unloaded(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<WebviewWindow>> window(static_cast<std::weak_ptr<WebviewWindow>*>(data));
  // A failure (the page's process gone, the view destroyed) says as much: nothing is left to wait for.
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  if (auto self = window->lock()) self->destroy_soon();
}

void WebviewWindow::deliver_window_event(WindowEventKind kind, WindowEvent* out) {
  auto app = app_.lock();
  if (!app || quiet_) return;
  WindowEvent local(kind);
  WindowEvent& event = out ? *out : local;
  app->deliver_window_event(*this, event);
}

Status WebviewWindow::build(const WindowSpec& spec, WebKitWebContext* context, const GtkAppConfig& config,
                           const NotificationSender* notifications) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(widget);
  gtk_window_set_title(window_, spec.title.c_str());
  int width = static_cast<int>(std::lround(spec.width)), height = static_cast<int>(std::lround(spec.height));
  gtk_window_set_default_size(window_, width, height);
  GdkGeometry limits{};
  int hints = 0;
  if (spec.min_width || spec.min_height) {
    limits.min_width = spec.min_width ? static_cast<int>(std::lround(*spec.min_width)) : 0;
    limits.min_height = spec.min_height ? static_cast<int>(std::lround(*spec.min_height)) : 0;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_width || spec.max_height) {
    limits.max_width = spec.max_width ? static_cast<int>(std::lround(*spec.max_width)) : G_MAXSHORT;
    limits.max_height = spec.max_height ? static_cast<int>(std::lround(*spec.max_height)) : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window_, nullptr, &limits, static_cast<GdkWindowHints>(hints));
  if (!spec.resizable) fix_window_size(window_, width, height);
  gtk_window_set_decorated(window_, spec.decorations);
  gtk_window_set_deletable(window_, spec.closable);
  gtk_window_set_keep_above(window_, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window_, spec.focus);
  gtk_window_set_accept_focus(window_, spec.focusable);
  if (spec.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (spec.x && spec.y) gtk_window_move(window_, static_cast<int>(std::lround(*spec.x)), static_cast<int>(std::lround(*spec.y)));
  if (spec.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  g_signal_connect(gtk_widget_get_screen(widget), "composited-changed", G_CALLBACK(on_composited_changed), this);

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageChannel, nullptr);
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kMessageChannel).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, kClipboardReadChannel);
  g_signal_connect(content_, (std::string("script-message-received::") + kClipboardReadChannel).c_str(),
                   G_CALLBACK(on_clipboard_read_message), this);
  std::string bridge = bridge_script(label_, token_);
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  if (!config.service_addresses_script.empty()) {
    WebKitUserScript* addresses =
        webkit_user_script_new(config.service_addresses_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, addresses);
    webkit_user_script_unref(addresses);
  }

  WebKitWebsitePolicies* website_policies = new_website_policies();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_,
                                       "website-policies", website_policies, nullptr));
  g_object_unref(website_policies);
  policies_.page_origin = std::string(kPageOrigin);
  policies_.frame_origins = config.frame_origins;
  policies_.open_with_desktop = config.open_with_desktop;
  policies_.notifications = notifications;
  attach_view_policies(view_, &policies_);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    transparent_ = true;
    composited_policy_ = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view_));
    follow_draw_path();
  }
  let_tooltips_pass_clicks(GTK_WIDGET(view_));
  if (!spec.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(on_window_key), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(view_, "leave-notify-event", G_CALLBACK(on_view_leave), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  policies_.program_load_pending = true;
  webkit_web_view_load_uri(view_, window_page_url(spec.url, kPageOrigin).c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  if (spec.visible) gtk_widget_show(widget);
  else gtk_widget_realize(widget);  // exists on the display, unmapped
  return {};
}

gboolean WebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto self = static_cast<WebviewWindow*>(data)->shared_from_this();
  WindowEvent event(WindowEventKind::CloseRequested);
  self->deliver_window_event(WindowEventKind::CloseRequested, &event);
  if (!event.close_prevented()) self->close_after_keys();
  return TRUE;  // the window goes when the page has unloaded, or stays when the close was prevented
}

void WebviewWindow::on_destroy(GtkWidget* widget, gpointer data) {
  auto self = static_cast<WebviewWindow*>(data)->shared_from_this();
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(widget), data);
  if (self->content_) g_signal_handlers_disconnect_by_data(self->content_, data);
  if (self->view_) {
    g_signal_handlers_disconnect_by_data(self->view_, data);
    detach_view_policies(self->view_, &self->policies_);
  }
  if (self->keys_bound_) g_source_remove(self->keys_bound_);
  self->keys_bound_ = 0;
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (self->content_) g_object_unref(self->content_);
  self->content_ = nullptr;
  self->listeners_.clear();
  self->deliver_window_event(WindowEventKind::Destroyed);
  if (auto app = self->app_.lock()) app->forget(self->label_);
}

void WebviewWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  self->process_gone_ = true;
  if (self->quiet_ || self->closing_) self->destroy_soon();
}

void WebviewWindow::destroy_soon(guint after_ms) {
  auto* window = new std::weak_ptr<WebviewWindow>(weak_from_this());
  g_timeout_add_full(
      G_PRIORITY_HIGH_IDLE, after_ms,
      [](gpointer data) -> gboolean {
        if (auto self = static_cast<std::weak_ptr<WebviewWindow>*>(data)->lock(); self && self->window_)
          gtk_widget_destroy(GTK_WIDGET(self->window_));
        return G_SOURCE_REMOVE;
      },
      window, [](gpointer data) { delete static_cast<std::weak_ptr<WebviewWindow>*>(data); });
}

gboolean WebviewWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WebviewWindow*>(data)->deliver_window_event(WindowEventKind::Focused);
  return FALSE;
}

gboolean WebviewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WebviewWindow*>(data)->deliver_window_event(WindowEventKind::Unfocused);
  return FALSE;
}

gboolean WebviewWindow::on_configure(GtkWidget*, GdkEventConfigure* configure, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  GdkRectangle now{configure->x, configure->y, configure->width, configure->height};
  GdkRectangle before = std::exchange(self->last_geometry_, now);
  if (now.x != before.x || now.y != before.y) self->deliver_window_event(WindowEventKind::Moved);
  if (now.width != before.width || now.height != before.height) self->deliver_window_event(WindowEventKind::Resized);
  return FALSE;
}

void WebviewWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
  if (load != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<WebviewWindow*>(data);
  // A new document starts without listeners and without the last document's save choice.
  self->process_gone_ = false;
  self->listeners_.clear();
  self->policies_.program_response_pending = false;
  self->policies_.top_page_reading_clipboard = false;
  if (auto app = self->app_.lock()) app->remember_save_choice(self->label_, std::nullopt);
}

gboolean WebviewWindow::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer data) {
  auto self = static_cast<WebviewWindow*>(data)->shared_from_this();
  auto app = self->app_.lock();
  auto responder = std::make_shared<ScriptReplyResponder>(self->main_, reply, jsc_value_get_context(message));
  std::optional<std::string> text = message_text(message);
  if (!text) {
    responder->reject(Json("the bridge could not read the message: it is not a text"));
    return TRUE;
  }
  Result<PageCall> read = read_page_message(*text, self->token_);
  if (!read) {
    responder->reject(Json(read.error()));
    return TRUE;
  }
  if (!app || !self->view_) {
    responder->reject(Json("the bridge refused a message that did not come from this window's page"));
    return TRUE;
  }
  self->restart_keys_bound();
  PageCall call = std::move(*read);
  call.window_label = self->label_;
  const char* uri = webkit_web_view_get_uri(self->view_);
  call.page_url = uri ? uri : "";
  call.own_origin = url_origin(call.page_url) == kPageOrigin;
  call.responder = responder;
  app->route(std::move(call));
  return TRUE;
}

void WebviewWindow::on_clipboard_read_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  std::optional<std::string> text = message_text(webkit_javascript_result_get_js_value(message));
  Json parsed = text ? Json::parse(*text, nullptr, false) : Json();
  if (!parsed.is_object()) return;
  auto token = parsed.find("token");
  auto reading = parsed.find("reading");
  if (token == parsed.end() || *token != self->token_ || reading == parsed.end() || !reading->is_boolean()) return;
  self->policies_.top_page_reading_clipboard = reading->get<bool>();
}

void answer_asset(WebKitURISchemeRequest* request, gpointer data) {
  const GtkAppConfig& config = *static_cast<const GtkAppConfig*>(data);
  AssetAnswer answer = asset_answer(config.serve, webkit_uri_scheme_request_get_uri(request), kPageOrigin);
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, answer.status, answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The pages' storage holds the user's notes and dictations: the webview's processes (started
// from here on, with this process's mask) make every file and folder for the user alone, and
// what an earlier version left readable to others is made private before they start.
void keep_webview_storage_private(const std::vector<std::filesystem::path>& folders) {
  core::restrict_new_files();
  for (const std::filesystem::path& folder : folders) {
    Status kept = core::create_private_folders(folder);
    if (kept) kept = core::make_tree_private(folder);
    if (!kept) std::fprintf(stderr, "quillo: could not make the webview's storage private: %s\n", kept.error().c_str());
  }
}

void WebviewApp::start_web_context() {
  keep_webview_storage_private({config_.data_dir, config_.cache_dir});
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", config_.data_dir.c_str(), "base-cache-directory", config_.cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), answer_asset,
                                         const_cast<GtkAppConfig*>(&config_), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  routes_.access_check = builder_.access_check();
  routes_.commands = builder_.command_handler();
  routes_.operations = builder_.framework_operations();
  add_event_operations();
  route_downloads();
}

void WebviewApp::route_downloads() {
  notifications_ = {g_get_application_name() ? g_get_application_name() : config_.identifier, config_.identifier,
                    config_.window_icon};
  downloads_.take_save_choice = [this](WebKitWebView* view) -> std::optional<std::filesystem::path> {
    auto window = window_of(view);
    if (!window) return std::nullopt;
    auto found = save_choices_.find(window->label());
    if (found == save_choices_.end()) return std::nullopt;
    std::filesystem::path chosen = std::move(found->second);
    save_choices_.erase(found);
    return chosen;
  };
  downloads_.report_failure = [this](WebKitWebView* view, const std::string& file_name, const std::string& message) {
    if (auto window = window_of(view))
      (void)emit_to(window->label(), "download:failed", Json{{"fileName", file_name}, {"message", message}});
  };
  downloads_.download_folder = [this] {
    if (!config_.download_dir.empty()) return config_.download_dir;
    const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return download_folder(desktop ? std::optional<std::filesystem::path>(desktop) : std::nullopt, g_get_home_dir());
  };
  attach_context_policies(web_context_, &page_origin_, &downloads_);
}

void WebviewApp::add_event_operations() {
  framework::add_event_operations(routes_.operations, [](App& app, const std::string& label) -> PageListeners* {
    auto window = static_cast<WebviewApp&>(app).find(label);
    return window ? &window->listeners() : nullptr;
  });
}

Status WebviewApp::start(const std::vector<WindowSpec>& windows) {
  builder_.apply_managed_state(state());
  if (const char* log = std::getenv(kEventLogVariable); log && *log) event_log_ = log;
  set_default_window_icon(config_.window_icon);
  hotkeys_.attach(self());
  tray_.attach(self());
  start_web_context();
  for (const WindowSpec& spec : windows) {
    auto created = create_window(spec);
    if (!created) return std::move(created).take_error();
  }
  if (const SetupHook& hook = builder_.setup_hook()) return hook(*this);
  return {};
}

}  // namespace

Result<int> run_gtk_app(const AppBuilder& builder, const GtkAppConfig& config) {
  std::unique_ptr<InstanceGuard> instance;
  if (builder.has_service(Service::SingleInstance)) {
    auto claimed = claim_single_instance(config.runtime_dir, config.identifier, {process_arguments(), current_folder()});
    if (!claimed) return std::move(claimed).take_error();
    if (!*claimed) return 0;  // handed over to the running instance
    instance = std::move(*claimed);
  }
  install_log_writer();
  if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");

  auto app = std::make_shared<WebviewApp>(builder, config);
  if (instance) {
    instance->listen([weak = std::weak_ptr<WebviewApp>(app)](StartRequest request) {
      if (auto app = weak.lock())
        app->main()->post([weak, request = std::move(request)]() mutable {
          if (auto app = weak.lock()) app->second_start(std::move(request));
        });
    });
  }
  Status started = app->start(config.windows);
  if (!started) {
    app->shut_down();
    return err("Failed to setup app: " + started.error());
  }
  app->quit_on_terminate();
  int code = app->run_loop();
  app->shut_down();
  return code;
}

}  // namespace quillo::framework::gtk
