// The most recent transcription, kept so the paste-recent shortcut can insert it again from any
// application without the main window's page taking part.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/framework.h"
#include "insertion/insertion_flow.h"
#include "insertion/insertion_state.h"

namespace quillo::insertion {

inline constexpr std::chrono::milliseconds kPasteRecentDelay{80};
inline constexpr const char* kNoRecentTranscription = "No recent transcription available.";

// Stores the text unchanged; null or a blank text clears the slot.
Status set_recent_transcription(InsertionState& state, const std::optional<std::string>& text);

// Inserts the stored text through the insertion flow (the notes hand-off included).
Status paste_recent_transcription(framework::App& app, const LogSink& log = debug_log_sink());

// The body of the thread one release of the paste-recent shortcut starts: waits 80 ms, pastes,
// and reports a failure to the overlay ("overlay:error") and on standard error.
void paste_recent_thread(const std::shared_ptr<framework::App>& app, const LogSink& log = debug_log_sink());

// Starts that thread; it keeps the app handle until it ends.
void start_paste_recent_thread(std::shared_ptr<framework::App> app, LogSink log = debug_log_sink());

}  // namespace quillo::insertion
