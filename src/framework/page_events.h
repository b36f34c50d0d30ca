// The events of the pages, shared by the backends: each window's listeners, the scripts that hand
// an event to them, and the event operations the bridge script calls ("plugin:event|listen",
// "unlisten", "emit", "emit_to").
//
// Threads: the event-loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "framework/framework.h"

namespace quillo::framework {

// One window's listeners and its deliveries of superseded events (events whose newest payload
// makes the older ones moot, a meter's level): a page that has not yet run one delivery of such
// an event gets, once it has, only the newest payload that came meanwhile, so a page that falls
// behind never queues them, nor the events sent after them.
class PageListeners {
 public:
  void listen(const std::string& event, std::int64_t id) { listeners_[event].insert(id); }
  void unlisten(const std::string& event, std::int64_t id);
  // A new document starts without listeners.
  void clear() { listeners_.clear(); }

  // The script that hands the event to the page's listeners; none when the page has none.
  std::optional<std::string> delivery(const std::string& event, std::string_view payload_json) const;
  // The same for a superseded event: none also while a delivery of the event is still running in
  // the page; the payload then waits, in place of any that waited before.
  std::optional<std::string> superseding_delivery(const std::string& event, std::string payload_json);
  // The page has run the superseding delivery of the event: the delivery of the payload that
  // waited meanwhile, to start now; none when none waited.
  std::optional<std::string> superseding_delivered(const std::string& event);

 private:
  struct Superseding {
    bool running = false;                // a delivery is in the page, not yet run
    std::optional<std::string> waiting;  // the newest payload that came meanwhile
  };
  std::map<std::string, std::set<std::int64_t>> listeners_;
  std::map<std::string, Superseding> superseding_;
};

// The listeners of the window with this label; null when it has none (closed).
using ListenersOf = std::function<PageListeners*(App&, const std::string& window_label)>;

// Adds the event operations to the table; listen and unlisten act on the calling window's
// listeners, emit and emit_to go through App::emit and App::emit_to.
void add_event_operations(std::map<std::string, FrameworkOperation, std::less<>>& operations, ListenersOf listeners_of);

}  // namespace quillo::framework
