// The two JSON forms of the program: records keep their declared key order, generic values
// (protocol envelopes, request bodies) print their keys sorted.
#pragma once

#include <nlohmann/json.hpp>

namespace quillo {

using OrderedJson = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

}  // namespace quillo
