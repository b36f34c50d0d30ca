/*
 * Keeps the listener ids of a page, turns them into delivery scripts and holds back superseded
 * payloads. The listen and unlisten operations change the id sets, and delivery reads them to
 * address a script. For a superseded event the caller runs the script from superseding_delivery,
 * calls superseding_delivered once the page has run it, and treats the script that returns in the
 * same way; until that call, later payloads only wait.
 */
#include "framework/page_events.h"

#include "framework/bridge_script.h"

namespace quillo::framework {

// Erasing the last id leaves an empty set in the map, which delivery treats like an unknown event.
// An unknown event or id changes nothing.
void PageListeners::unlisten(const std::string& event, std::int64_t id) {
  if (auto found = listeners_.find(event); found != listeners_.end()) found->second.erase(id);
}

std::optional<std::string> PageListeners::delivery(const std::string& event, std::string_view payload_json) const {
  auto found = listeners_.find(event);
  if (found == listeners_.end() || found->second.empty()) return std::nullopt;
  return event_delivery_script(event, payload_json, Json(found->second).dump());
}

std::optional<std::string> PageListeners::superseding_delivery(const std::string& event, std::string payload_json) {
  Superseding& superseding = superseding_[event];
  // If payloads 2 and 3 arrive while 1 is in the page, 3 overwrites 2, and superseding_delivered
  // then sends only 3.
  if (superseding.running) {
    superseding.waiting = std::move(payload_json);
    return std::nullopt;
  }
  std::optional<std::string> script = delivery(event, payload_json);
  // Without listeners no script goes out and no completion will be reported, so running must stay
  // false or the next payload would wait for a report that never comes.
  superseding.running = script.has_value();
  return script;
}

std::optional<std::string> PageListeners::superseding_delivered(const std::string& event) {
  Superseding& superseding = superseding_[event];
  // Must be cleared before superseding_delivery is called below, which would otherwise put the
  // payload straight back into waiting.
  superseding.running = false;
  std::optional<std::string> waiting = std::exchange(superseding.waiting, std::nullopt);
  if (!waiting) return std::nullopt;
  return superseding_delivery(event, std::move(*waiting));
}

void add_event_operations(std::map<std::string, FrameworkOperation, std::less<>>& operations, ListenersOf listeners_of) {
  auto id_arg = [](const Json& args, const char* key) -> std::optional<std::int64_t> {
    auto found = args.find(key);
    if (found == args.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
  };
  // The contains check is needed because operator[] on a const object requires the key to exist; a
  // missing payload becomes null.
  auto payload_arg = [](const Json& args) { return args.contains("payload") ? args["payload"] : Json(); };
  auto bad_args = [](const FrameworkCall& call, const char* expected) {
    return Json("invalid args for " + call.operation + ": expected " + expected);
  };
  // The operations outlive this function, so they capture the helpers and listeners_of by copy.
  operations["plugin:event|listen"] = [=](App& app, const FrameworkCall& call, const Json& args,
                                          std::shared_ptr<Responder> responder) {
    auto event = text_arg(args, "event");
    auto id = id_arg(args, "handler");
    if (!event || !id) return responder->reject(bad_args(call, "the text `event` and the number `handler`"));
    if (PageListeners* listeners = listeners_of(app, call.window_label)) listeners->listen(*event, *id);
    responder->resolve(Json(*id));
  };
  operations["plugin:event|unlisten"] = [=](App& app, const FrameworkCall& call, const Json& args,
                                            std::shared_ptr<Responder> responder) {
    auto event = text_arg(args, "event");
    auto id = id_arg(args, "eventId");
    if (!event || !id) return responder->reject(bad_args(call, "the text `event` and the number `eventId`"));
    if (PageListeners* listeners = listeners_of(app, call.window_label)) listeners->unlisten(*event, *id);
    responder->resolve(Json());
  };
  operations["plugin:event|emit"] = [=](App& app, const FrameworkCall& call, const Json& args,
                                        std::shared_ptr<Responder> responder) {
    auto event = text_arg(args, "event");
    if (!event) return responder->reject(bad_args(call, "the text `event`"));
    answer_status(*responder, app.emit(*event, payload_arg(args)));
  };
  operations["plugin:event|emit_to"] = [=](App& app, const FrameworkCall& call, const Json& args,
                                           std::shared_ptr<Responder> responder) {
    auto target = text_arg(args, "target");
    auto event = text_arg(args, "event");
    if (!target || !event) return responder->reject(bad_args(call, "the texts `target` and `event`"));
    answer_status(*responder, app.emit_to(*target, *event, payload_arg(args)));
  };
}

}  // namespace quillo::framework
