// The four prompts and the read-only resources: the notes index, one note's Markdown and the
// notes of one folder. Nothing here writes or raises the change event.
#pragma once

#include "core/json.h"
#include "mcp_host/tools.h"

namespace quillo::mcp_host {

MethodResult list_prompts();
MethodResult get_prompt(const SortedJson& params);
MethodResult list_resources();
MethodResult list_resource_templates();
MethodResult read_resource(const SortedJson& params);

}  // namespace quillo::mcp_host
