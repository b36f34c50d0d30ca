// Runs a webview test's program until its page reports with "fixture_report".
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "framework/gtk/gtk_app.h"
#include "report_deadline.h"

namespace quillo::testing {

// The report's arguments; nothing, with the failure recorded, when the program did not start or
// the page did not report within `limit`. `add_operations` gives the page more of the program.
inline std::optional<framework::Json> run_until_page_reports(const framework::gtk::GtkAppConfig& config,
                                                             std::chrono::seconds limit = std::chrono::seconds(60),
                                                             const std::function<void(framework::AppBuilder&)>& add_operations = {}) {
  std::optional<framework::Json> report;
  framework::AppBuilder builder;
  if (add_operations) add_operations(builder);
  builder.invoke_handler([&](framework::CommandInvocation& call) {
    if (call.name != "fixture_report") return false;
    report = std::get<framework::Json>(call.body);
    call.responder->resolve(framework::Json());
    call.app->exit(0);
    return true;
  });
  builder.setup([limit](framework::App& app) {
    end_without_report_after(app, limit);
    return Status{};
  });
  Result<int> code = framework::gtk::run_gtk_app(builder, config);
  if (!code) ADD_FAILURE() << code.error();
  else if (*code != 0) ADD_FAILURE() << "the page did not report in time";
  return report;
}

}  // namespace quillo::testing
