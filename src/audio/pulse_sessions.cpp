// Audio sessions on the sound server: the playback streams (sink inputs) of the default sink,
// each with the process id its client reported and its mute state.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

#include "audio/audio_sessions.h"

namespace quillo::audio {
namespace {

// No single request to a local server takes this long unless it hangs; the caller is the
// event loop, so it must not wait for ever.
constexpr auto kRequestLimit = std::chrono::seconds(2);

// Owns the main loop and the context bound to it. No thread runs the loop: it turns only inside
// run_until, so the request callbacks run on the calling thread, before finish returns.
class PulseConnection {
 public:
  PulseConnection() : loop_(pa_mainloop_new()) {
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Quillo");
  }
  // The order matters: the context works through the loop's API, so it is disconnected and
  // released while the loop still exists.
  ~PulseConnection() {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
  }
  // The destructor frees raw pointers, so a copy would free them a second time; owners share a
  // connection by shared_ptr instead.
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Waits until the context is either ready or past hope. NOAUTOSPAWN keeps libpulse from starting
  // a server when none runs.
  Status connect() {
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return last_error();
    Status ready = run_until([&] {
      pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!ready) return ready;
    // The wait also ends for a failed or terminated context, so the state is read again to tell
    // that from success.
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return last_error();
    return {};
  }

  // Runs one request to its end; `operation` is what the libpulse call returned.
  Status finish(pa_operation* operation) {
    if (!operation) return last_error();
    // A cancelled operation ends the wait as well as a completed one. Success here means only that
    // the request is over; callers judge the result by what their callback wrote.
    Status done = run_until([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_unref(operation);
    return done;
  }

  pa_context* context() { return context_; }
  int error_code() { return pa_context_errno(context_); }
  Status last_error() { return err(pa_strerror(error_code())); }

 private:
  template <class Done>
  Status run_until(Done done) {
    // The limit holds for one wait, not for a whole listing: open_sessions waits four times
    // (connect and three requests), so it can take about 8 seconds.
    auto limit = std::chrono::steady_clock::now() + kRequestLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= limit) return err(pa_strerror(PA_ERR_TIMEOUT));
      // One turn of the loop, whose three steps libpulse requires in this order. The poll sleeps
      // at most 50,000 microseconds (50 ms), so the limit is checked again even when the server
      // stays silent.
      if (pa_mainloop_prepare(loop_, 50'000) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
        return last_error();
    }
    return {};
  }

  pa_mainloop* loop_;
  pa_context* context_;
};

// One stream as the server described it during the listing. The field order matters, because
// on_stream fills the record by position.
struct StreamRecord {
  std::uint32_t index = PA_INVALID_INDEX;
  std::uint32_t sink = PA_INVALID_INDEX;
  std::uint32_t process_id = 0;  // 0 when the client reported none
  bool muted = false;
};

// Answers from its own copy of the record and asks the server only to change the mute. Sharing the
// connection lets a session outlive the list it came from.
class PulseSession final : public AudioSession {
 public:
  PulseSession(std::shared_ptr<PulseConnection> connection, StreamRecord stream)
      : connection_(std::move(connection)), stream_(stream) {}

  Result<std::uint32_t> process_id() override { return stream_.process_id; }
  // The server's stream index as decimal text: index 42 gives "42".
  Result<std::string> session_id() override { return std::to_string(stream_.index); }
  Result<bool> muted() override { return stream_.muted; }

  Status set_muted(bool muted) override {
    struct Outcome {
      bool success = false;
    } outcome;
    // A lambda without captures converts to the C callback type libpulse wants, so the result
    // travels through the data pointer.
    auto on_done = [](pa_context*, int success, void* data) { static_cast<Outcome*>(data)->success = success != 0; };
    Status done = connection_->finish(
        pa_context_set_sink_input_mute(connection_->context(), stream_.index, muted ? 1 : 0, on_done, &outcome));
    if (!done) return done;
    if (outcome.success) {
      // Keeps the copy in step, so that muted() reports the new state without another request.
      stream_.muted = muted;
      return {};
    }
    // A stream that ended since the listing plays nothing any more: nothing is left to change.
    if (connection_->error_code() == PA_ERR_NOENTITY) return {};
    return connection_->last_error();
  }

 private:
  std::shared_ptr<PulseConnection> connection_;
  StreamRecord stream_;
};

class PulseSessionList final : public AudioSessionList {
 public:
  PulseSessionList(std::shared_ptr<PulseConnection> connection, std::vector<StreamRecord> streams)
      : connection_(std::move(connection)), streams_(std::move(streams)) {}

  Result<std::size_t> count() override { return streams_.size(); }
  Result<std::unique_ptr<AudioSession>> session(std::size_t index) override {
    if (index >= streams_.size()) return err(pa_strerror(PA_ERR_INVALID));
    return std::unique_ptr<AudioSession>(std::make_unique<PulseSession>(connection_, streams_[index]));
  }

 private:
  std::shared_ptr<PulseConnection> connection_;
  std::vector<StreamRecord> streams_;
};

// Accepts the text only if all of it is a number that fits: "1234" gives 1234, while "12ab",
// "4294967296" and a null pointer give 0.
std::uint32_t parse_process_id(const char* text) {
  std::uint32_t value = 0;
  if (!text) return 0;
  auto end = text + std::strlen(text);
  auto parsed = std::from_chars(text, end, value);
  return parsed.ec == std::errc() && parsed.ptr == end ? value : 0;
}

class PulseSessionManager final : public AudioSessionManager {
 public:
  // Each call opens a fresh connection, then asks in turn for the default sink's name, that sink's
  // index and the streams. Each answer is needed for the next step, and the first failure ends the
  // call.
  Result<std::unique_ptr<AudioSessionList>> open_sessions() override {
    auto connection = std::make_shared<PulseConnection>();
    if (Status connected = connection->connect(); !connected) return std::move(connected).take_error();

    std::string default_sink;
    auto on_server = [](pa_context*, const pa_server_info* info, void* data) {
      // The info belongs to libpulse and lasts only for the callback, so the name is copied out.
      if (info && info->default_sink_name) *static_cast<std::string*>(data) = info->default_sink_name;
    };
    if (Status done = connection->finish(pa_context_get_server_info(connection->context(), on_server, &default_sink));
        !done)
      return std::move(done).take_error();
    if (default_sink.empty()) return err(pa_strerror(PA_ERR_NOENTITY));

    std::uint32_t sink_index = PA_INVALID_INDEX;
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
      // The callback runs once per sink and once more with a nonzero eol, which marks the end or
      // an error and carries no sink.
      if (eol == 0 && info) *static_cast<std::uint32_t*>(data) = info->index;
    };
    if (Status done = connection->finish(
            pa_context_get_sink_info_by_name(connection->context(), default_sink.c_str(), on_sink, &sink_index));
        !done)
      return std::move(done).take_error();
    // The index is still unset when no sink answered to the name, for instance because it went
    // away between the two requests.
    if (sink_index == PA_INVALID_INDEX) return connection->last_error().take_error();

    std::vector<StreamRecord> streams;
    auto on_stream = [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
      if (eol != 0 || !info) return;
      StreamRecord stream{info->index, info->sink,
                          parse_process_id(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)),
                          info->mute != 0};
      static_cast<std::vector<StreamRecord>*>(data)->push_back(stream);
    };
    if (Status done = connection->finish(pa_context_get_sink_input_info_list(connection->context(), on_stream, &streams));
        !done)
      return std::move(done).take_error();
    // The server lists the streams of all sinks. With the default sink at index 3, streams on
    // sinks 3, 5 and 3 leave the first and the last, in that order.
    std::erase_if(streams, [&](const StreamRecord& stream) { return stream.sink != sink_index; });
    return std::unique_ptr<AudioSessionList>(std::make_unique<PulseSessionList>(connection, std::move(streams)));
  }
};

}  // namespace

std::shared_ptr<AudioSessionManager> system_audio_sessions() { return std::make_shared<PulseSessionManager>(); }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace quillo::audio
