/*
 * Registers the window commands a page can call and builds the one that opens an address in the
 * system. A window handler looks its target up by the label of the calling page, so the arguments
 * can't name another window. Commands that answer only success or failure share `on_own_window`,
 * while those with a value or an argument have handlers of their own. Failures go back to the page
 * as a rejected responder.
 */
#include "framework/window_operations.h"

#include <cctype>

namespace quillo::framework {
namespace {

using WindowStep = std::function<Status(Window&)>;

// Runs `step` on the caller's own window and answers its outcome.
FrameworkOperation on_own_window(WindowStep step) {
  // The window is looked up at each call and not at registration, since it may have been made or
  // closed in between.
  return [step = std::move(step)](App& app, const FrameworkCall& call, const Json&, std::shared_ptr<Responder> responder) {
    auto window = app.get_window(call.window_label);
    if (!window) return responder->reject(Json("window `" + call.window_label + "` not found"));
    answer_status(*responder, step(*window));
  };
}

}  // namespace

void add_window_operations(AppBuilder& builder) {
  const std::pair<const char*, WindowStep> steps[] = {
      {"hide", [](Window& w) { return w.hide(); }},
      {"show", [](Window& w) { return w.show(); }},
      {"minimize", [](Window& w) { return w.minimize(); }},
      {"maximize", [](Window& w) { return w.maximize(); }},
      {"unmaximize", [](Window& w) { return w.unmaximize(); }},
      // The page's double click on a drag region, and its toggle of the maximized state.
      {"internal_toggle_maximize", [](Window& w) { return w.toggle_maximize(); }},
      {"set_focus", [](Window& w) { return w.set_focus(); }},
      {"start_dragging", [](Window& w) { return w.start_dragging(); }},
  };
  // The name and the step are copied into the builder's entry, so the local table may go when this
  // function returns.
  for (const auto& [name, step] : steps) builder.framework_operation(std::string("plugin:window|") + name, on_own_window(step));

  // Stands apart because a WindowStep can answer only a Status, and this command has to resolve
  // with a boolean.
  builder.framework_operation("plugin:window|is_maximized", [](App& app, const FrameworkCall& call, const Json&,
                                                               std::shared_ptr<Responder> responder) {
    auto window = app.get_window(call.window_label);
    if (!window) return responder->reject(Json("window `" + call.window_label + "` not found"));
    Result<bool> maximized = window->is_maximized();
    if (!maximized) return responder->reject(Json(maximized.error()));
    responder->resolve(Json(*maximized));
  });
  builder.framework_operation("plugin:window|set_always_on_top", [](App& app, const FrameworkCall& call, const Json& args,
                                                                    std::shared_ptr<Responder> responder) {
    auto value = args.find("value");
    // There is no conversion: a missing value, 1 or the string "true" are all rejected.
    if (value == args.end() || !value->is_boolean())
      return responder->reject(Json("invalid args `value` for command `" + call.operation + "`: expected a boolean"));
    // Makes an operation for this one call, with the flag bound into it, and runs it at once to
    // reuse the window lookup and the answering.
    on_own_window([on_top = value->get<bool>()](Window& w) { return w.set_always_on_top(on_top); })(app, call, args,
                                                                                                  responder);
  });
}

bool shell_may_open(std::string_view url) {
  std::string lowered;
  for (char c : url.substr(0, 8)) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view head = lowered;
  return head.starts_with("mailto:") || head.starts_with("tel:") || head.starts_with("http://") ||
         head.starts_with("https://");
}

FrameworkOperation shell_open_operation(UrlOpener open) {
  return [open = std::move(open)](App&, const FrameworkCall& call, const Json& args, std::shared_ptr<Responder> responder) {
    auto url = text_arg(args, "path");
    if (!url) return responder->reject(Json("invalid args `path` for command `" + call.operation + "`: expected a string"));
    // The check comes before `open` is called, and `open` gets the address as the page wrote it,
    // not the lowered copy.
    if (!shell_may_open(*url))
      return responder->reject(Json("the shell opens only mailto:, tel:, http:// and https:// addresses, not `" + *url + "`"));
    answer_status(*responder, open(*url));
  };
}

}  // namespace quillo::framework
