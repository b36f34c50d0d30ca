// Runs a webview test's program until its page reports with "fixture_report".
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "framework/gtk/gtk_app.h"
#include "report_deadline.h"

namespace quillo::testing {

// The report's arguments; nothing, with the failure recorded, when the program did not start or
// the page did not report in time.
inline std::optional<framework::Json> run_until_page_reports(const framework::gtk::GtkAppConfig& config) {
  std::optional<framework::Json> report;
  framework::AppBuilder builder;
  builder.invoke_handler([&](framework::CommandInvocation& call) {
    if (call.name != "fixture_report") return false;
    report = std::get<framework::Json>(call.body);
    call.responder->resolve(framework::Json());
    call.app->exit(0);
    return true;
  });
  builder.setup([](framework::App& app) {
    end_without_report_after(app);
    return Status{};
  });
  Result<int> code = framework::gtk::run_gtk_app(builder, config);
  if (!code) ADD_FAILURE() << code.error();
  else if (*code != 0) ADD_FAILURE() << "the page did not report in time";
  return report;
}

}  // namespace quillo::testing
