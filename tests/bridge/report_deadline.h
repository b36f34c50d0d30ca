// The webview tests end when their page reports; this ends the application with 99 when no
// report came within the time given, so a page that hangs fails the test instead of the run.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "framework/framework.h"

namespace quillo::testing {

inline void end_without_report_after(framework::App& app, std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::thread([weak = std::weak_ptr<framework::App>(app.shared_from_this()), limit] {
    std::this_thread::sleep_for(limit);
    if (auto app = weak.lock()) app->exit(99);
  }).detach();
}

}  // namespace quillo::testing
