// Puts an access table in force on the framework's bridge.
#pragma once

#include "access/access_table.h"
#include "framework/builder.h"

namespace quillo::access {

// The bridge's permission check over `table`, for every page call.
framework::AccessCheck bridge_access_check(const AccessTable& table);

// Installs the check and the file-access area's path gate: the area's operations that take a
// path answer "forbidden path: {path}" for every path outside the scopes of their grants. The
// framework offers no file operation beyond that gate, so a path inside a scope is answered as
// an operation that is not there. `table` must outlive the application.
void install_access_table(framework::AppBuilder& builder, const AccessTable& table);

}  // namespace quillo::access
