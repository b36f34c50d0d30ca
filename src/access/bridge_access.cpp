/*
 * Turns the framework's description of a page call into the form the access table understands, and
 * hooks the table's checks into the builder. The general check yields only a pass or an error; the
 * file operations get handlers of their own that also test the path. Both kinds of callback hold
 * the table by reference.
 */
#include "access/bridge_access.h"

namespace quillo::access {
namespace {

PageCall page_call(const framework::FrameworkCall& call) {
  // One webview per window: the webview carries its window's label.
  return {call.operation, call.window_label, call.window_label, call.own_origin ? PageOrigin::Own : PageOrigin::Foreign};
}

// Spelled with underscores, as in the table's keys; the hyphenated form occurs only in permission
// identifiers.
constexpr const char* kPathOperations[] = {"exists", "mkdir", "read_dir", "read_file", "read_text_file",
                                           "read_text_file_lines"};

}  // namespace

framework::AccessCheck bridge_access_check(const AccessTable& table) {
  return [&table](const framework::FrameworkCall& call) -> Status {
    auto checked = check_access(table, page_call(call));
    if (!checked) return std::move(checked).take_error();
    return {};
  };
}

void install_access_table(framework::AppBuilder& builder, const AccessTable& table) {
  builder.access_check(bridge_access_check(table));
  for (const char* operation : kPathOperations) {
    builder.framework_operation(
        std::string("plugin:fs|") + operation,
        [&table](framework::App&, const framework::FrameworkCall& call, const framework::Json& args,
                 std::shared_ptr<framework::Responder> responder) {
          // Looked up again here because the general check passes on no grants, and the path test
          // needs their scope_ref.
          auto grants = check_access(table, page_call(call));
          if (!grants) return responder->reject(framework::Json(grants.error()));
          // A call without a textual path names no path that a scope could admit.
          Status in_scope = check_path_scope(table, *grants, "fs", framework::text_arg(args, "path").value_or(""));
          if (!in_scope) return responder->reject(framework::Json(in_scope.error()));
          responder->reject(framework::Json("Command " + call.operation + " not found"));
        });
  }
}

}  // namespace quillo::access
