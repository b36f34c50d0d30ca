// The insertion's part of the application state: the most recent transcription.
#pragma once

#include <optional>
#include <string>

#include "core/guarded.h"

namespace quillo::insertion {

struct InsertionState {
  Guarded<std::optional<std::string>> recent_transcription;
};

inline constexpr const char* kRecentTranscriptionUnavailable = "Recent transcription state is unavailable";

}  // namespace quillo::insertion
