// Against the real sound server (scripts/test-env.sh starts PulseAudio with a null sink whose
// monitor is the default source): speech played into the sink is recorded through PortAudio
// and the real worker, and real playback streams are muted and restored.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "audio/audio_state.h"
#include "audio/devices.h"
#include "audio/other_audio.h"
#include "audio/recording_commands.h"
#include "audio/testing/eventually.h"
#include "core/base64.h"
#include "framework/testing/testing_app.h"

namespace quillo::audio {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using framework::testing::TestingApp;
using testing::eventually;

// Opened in binary so that WAV bytes arrive unchanged. A file that cannot be opened gives an empty
// string, which parse_wav answers with a rate of 0.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; its exit status, with standard output and error in the two strings.
int run(const std::string& command, std::string* out = nullptr, std::string* error = nullptr) {
  // The process id in the name keeps test programs that run at the same time out of each other's
  // output. Calls within one process reuse the name, since each call removes the directory when it
  // is done.
  fs::path dir = fs::temp_directory_path() / ("quillo-run-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // std::system returns only when the shell has ended, so both files are complete before they are
  // read.
  int status = std::system((command + " >" + (dir / "out").string() + " 2>" + (dir / "err").string()).c_str());
  if (out) *out = read_file(dir / "out");
  if (error) *error = read_file(dir / "err");
  fs::remove_all(dir);
  // A shell that did not exit normally gives -1, which no real exit status can equal, so a
  // comparison with 0 fails as it should.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A playback stream of its own process, a child of the test, ended with the test. Started from
// `program` (a link to the server's player named like another program), it carries that name.
class Player {
 public:
  explicit Player(const fs::path& file, const fs::path& program = "/usr/bin/paplay") {
    // Fork and exec, rather than run(), make pid_ the id of the player itself with no shell in
    // between. The server reports that same id for the stream, and this is how the tests find it.
    pid_ = ::fork();
    // The child gets the file name of `program` as its argv[0], and --playback states the mode
    // outright whatever that name is. If exec fails, _exit ends the child without running the exit
    // handlers it inherited from the test.
    if (pid_ == 0) {
      ::execl(program.c_str(), program.filename().c_str(), "--playback", "--file-format=wav", "-d", "vsink", file.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // The wait follows the signal so that the process is gone, and not left as a zombie, before the
  // fixture's TearDown removes the file it was playing.
  ~Player() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_;
};

struct StreamState {
  // Kept as text because it is only pasted into pactl commands and compared with a saved session
  // id.
  std::string index;
  bool muted = false;
};

// The server's playback streams by process id, read with the server's own tool.
std::map<std::uint32_t, StreamState> playback_streams() {
  // The listing has one block per stream: the index line, later the mute line, later still the
  // properties with the process id. `current` gathers the first two and is stored when the id
  // turns up, so the parse depends on that order.
  std::string listing;
  run("pactl list sink-inputs", &listing);
  std::map<std::uint32_t, StreamState> streams;
  StreamState current;
  std::istringstream lines(listing);
  static const std::regex index_line(R"re(^Sink Input #(\d+))re"),
      pid_line(R"re(application\.process\.id = "(\d+)")re");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // A new header replaces `current` as a whole, so the mute flag of the stream before it cannot
    // carry over.
    if (std::regex_search(line, match, index_line)) current = {match[1], false};
    // The outer test matters: without it, each later line of the block would set the flag back to
    // false.
    if (line.find("Mute: ") != std::string::npos) current.muted = line.find("Mute: yes") != std::string::npos;
    // A stream that names no process id is never stored, and of two streams of one process the
    // later one in the listing wins.
    if (std::regex_search(line, match, pid_line)) streams[std::stoul(match[1])] = current;
  }
  return streams;
}

// Takes a fresh listing on each call. at() throws when the process has no stream, so a player that
// died fails the test instead of passing for unmuted.
bool is_muted(std::uint32_t pid) { return playback_streams().at(pid).muted; }

struct Wav {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::vector<float> samples;  // the first channel, -1..1
};

// The plain 44-byte-header PCM files this program and espeak-ng write.
Wav parse_wav(const std::string& bytes) {
  Wav wav;
  // Input that is too short or lacks the RIFF and WAVE marks gives the zeroed Wav, so callers
  // check the rate or the format before they rely on the samples.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wav;
  // The fields sit at fixed offsets, and memcpy reads them without regard to alignment. The bytes
  // are taken in the host's order, which has to be little-endian like the file.
  std::memcpy(&wav.channels, bytes.data() + 22, 2);
  std::memcpy(&wav.rate, bytes.data() + 24, 4);
  std::memcpy(&wav.bits, bytes.data() + 34, 2);
  std::uint32_t data_size;
  std::memcpy(&data_size, bytes.data() + 40, 4);
  // The smaller of the stated and the actual length keeps the loop inside the buffer when the
  // header claims more than is there. Each sample takes two bytes: 4 data bytes are two mono
  // frames or one stereo frame.
  std::size_t frames = std::min<std::size_t>(data_size, bytes.size() - 44) / (2u * wav.channels);
  for (std::size_t i = 0; i < frames; ++i) {
    std::int16_t value;
    // Steps over whole frames and reads their first sample. In a stereo file, frame 3 starts at
    // byte 44 + 3 * 4 = 56.
    std::memcpy(&value, bytes.data() + 44 + i * 2 * wav.channels, 2);
    // Dividing by 32768 maps the lowest value, -32768, to exactly -1 and keeps the highest just
    // below 1.
    wav.samples.push_back(value / 32768.0f);
  }
  return wav;
}

// Seconds of the signal whose 20 ms windows are louder than -40 dBFS.
double voiced_seconds(const Wav& wav) {
  // A fiftieth of a second: 320 samples at 16000 Hz, 441 at 22050 Hz. Measuring in time lets files
  // of different rates be compared.
  std::size_t window = wav.rate / 50;
  std::size_t loud = 0;
  // A last window that is not full is left out.
  for (std::size_t start = 0; start + window <= wav.samples.size(); start += window) {
    double sum = 0;
    for (std::size_t i = start; i < start + window; ++i) sum += wav.samples[i] * wav.samples[i];
    // This is the root mean square of the window, and 20 * log10(0.01) is -40.
    if (std::sqrt(sum / window) > 0.01) ++loud;
  }
  return loud * 0.02;
}

// Gives a case a scratch directory and sole use of the sound server, or skips it when no server
// answers.
class SoundServer : public ::testing::Test {
 protected:
  // A skip returns before the lock and the directory exist, yet TearDown still runs, which is why
  // TearDown checks both members.
  void SetUp() override {
    if (run("pactl info") != 0)
      GTEST_SKIP() << "No sound server is reachable, so nothing can be played or recorded. scripts/test.sh starts "
                      "one (PulseAudio with a null sink); run the tests through it.";
    // The cases share the one server: a mute would silence another case's playback.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The path must be the same for every process that uses this server, so unlike the scratch
    // directory it carries no process id.
    lock_fd_ = ::open((fs::path(runtime ? runtime : "/tmp") / "quillo-sound-server-tests.lock").c_str(),
                      O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock_fd_, 0);
    // Blocks until any other holder has let go of the lock.
    ASSERT_EQ(::flock(lock_fd_, LOCK_EX), 0);
    dir_ = fs::temp_directory_path() / ("quillo-sound-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    // Closing the descriptor gives up the lock. Player children inherit a copy of it, but they are
    // locals of the test body and already reaped here, so no copy keeps the lock held.
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

  fs::path dir_;
  int lock_fd_ = -1;
};

TEST_F(SoundServer, SpeechPlayedIntoTheSinkIsRecordedAsA16kMonoWav) {
  fs::path speech = dir_ / "speech.wav";
  ASSERT_EQ(run("espeak-ng -w '" + speech.string() + "' 'Quillo turns what you say into text, wherever you type.'"), 0);
  Wav played = parse_wav(read_file(speech));
  // Also guards the division below, as an unreadable file has rate 0.
  ASSERT_GT(played.rate, 0u);
  double played_seconds = static_cast<double>(played.samples.size()) / played.rate;

  auto app = TestingApp::create();
  auto state = init_audio_state(app);
  ASSERT_NE(state, nullptr) << "the sound server offers a default input device";
  auto devices = list_input_devices(*state);
  ASSERT_TRUE(devices.ok()) << devices.error();
  std::string selected = *state->device_name->read();
  EXPECT_TRUE(std::any_of(devices->begin(), devices->end(), [&](const InputDeviceInfo& device) {
    return device.name == selected && device.is_default && device.is_selected;
  }));

  ASSERT_TRUE(prepare_native_audio(*state).ok());
  // Read before the start, so that the measured time covers the whole recording and can serve as
  // its upper bound.
  auto began = std::chrono::steady_clock::now();
  Status started = start_native_recording(*state);
  ASSERT_TRUE(started.ok()) << started.error();
  // paplay returns once the clip has been played, so the recording spans all of it.
  ASSERT_EQ(run("paplay -d vsink '" + speech.string() + "'"), 0);
  // Leaves time for the end of the clip to pass through the monitor and the capture stream before
  // the stop.
  std::this_thread::sleep_for(300ms);
  auto result = stop_native_recording(*state);
  double wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_TRUE(result.ok()) << result.error();

  auto bytes = base64_decode(result->base64_audio);
  ASSERT_TRUE(bytes.has_value());
  Wav recorded = parse_wav(std::string(bytes->begin(), bytes->end()));
  EXPECT_EQ(recorded.channels, 1);
  EXPECT_EQ(recorded.rate, 16000u);
  EXPECT_EQ(recorded.bits, 16);
  EXPECT_EQ(result->byte_size, bytes->size());
  // The duration follows from the samples written at 16 kHz, not from a clock: 24000 samples are
  // 1.5 s.
  EXPECT_NEAR(result->duration_seconds, recorded.samples.size() / 16000.0, 1e-9);
  EXPECT_GE(result->duration_seconds, played_seconds);
  // A loaded machine can only delay delivery, so the recording never outlasts the time it ran.
  EXPECT_LE(result->duration_seconds, wall_seconds + 0.05) << "no sample is recorded twice";
  EXPECT_GT(result->peak_level, 0.1f);
  // The monitor and the resampling change the signal a little, so the voiced time may differ by 30
  // percent: 2.0 s played accepts 1.4 to 2.6 s.
  EXPECT_NEAR(voiced_seconds(recorded), voiced_seconds(played), 0.3 * voiced_seconds(played))
      << "the recording carries the speech";

  auto events = app->events();
  // Level events must have followed the speech while it was recorded, not just appeared at the
  // end.
  std::size_t loud_levels = std::count_if(events.begin(), events.end(), [](const auto& event) {
    return event.event == "overlay:level" && event.payload.at("level").template get<double>() > 0.1;
  });
  EXPECT_GT(loud_levels, 10u);
  ASSERT_FALSE(events.empty());
  // Stopping sends a zero level, and no later event may follow it.
  EXPECT_EQ(events.back().payload.dump(), R"({"level":0.0})");
}

TEST_F(SoundServer, OtherApplicationsArePausedAndGivenBackTheirOwnMuteState) {
  fs::path tone = dir_ / "tone.wav";
  // Thirty seconds of tone, so that the streams are still there when the last check looks for
  // them.
  ASSERT_EQ(run("sox -n -r 16000 -c 1 '" + tone.string() + "' synth 30 sine 440 vol 0.1"), 0);
  Player music(tone), video(tone);
  // A forked player needs time to connect, so its stream is polled for.
  ASSERT_TRUE(eventually([&] {
    auto streams = playback_streams();
    return streams.count(music.pid()) && streams.count(video.pid());
  }, 10s, 20ms)) << "both players have a playback stream";
  // The user muted the video before dictating.
  ASSERT_EQ(run("pactl set-sink-input-mute " + playback_streams().at(video.pid()).index + " 1"), 0);
  ASSERT_TRUE(is_muted(video.pid()));

  auto sessions = system_audio_sessions();
  OtherAudioState app_state;
  Status muted = mute_other_audio(app_state, *sessions);
  ASSERT_TRUE(muted.ok()) << muted.error();
  EXPECT_TRUE(is_muted(music.pid()));
  EXPECT_TRUE(is_muted(video.pid()));
  auto records = *app_state.muted_audio_sessions.read();
  ASSERT_EQ(records.size(), 2u);
  // A record is kept for the video too, although it was muted already. Its was_muted flag is what
  // makes the restore below leave it muted.
  for (const auto& record : records) EXPECT_EQ(record.was_muted, record.process_id == video.pid());

  Status restored = restore_other_audio(app_state, *sessions);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_FALSE(is_muted(music.pid()));
  EXPECT_TRUE(is_muted(video.pid()));
}

// The test stands for the program: a stream of a child named like the webview's web process
// (which plays the pages' cues) is the program's own and keeps playing; any other child's stream
// is another application's.
TEST_F(SoundServer, TheWebviewsOwnStreamIsNeverMuted) {
  fs::path tone = dir_ / "tone.wav";
  ASSERT_EQ(run("sox -n -r 16000 -c 1 '" + tone.string() + "' synth 30 sine 440 vol 0.1"), 0);
  fs::path web_process = dir_ / "WebKitWebProcess";
  // The player is started through this link, so its argv[0] is the link's name while the program
  // behind it is the ordinary one.
  fs::create_symlink("/usr/bin/pacat", web_process);
  // Both are children of the test, so parentage alone cannot tell them apart and only the name
  // differs.
  Player cue(tone, web_process), music(tone);
  ASSERT_TRUE(eventually([&] {
    auto streams = playback_streams();
    return streams.count(cue.pid()) && streams.count(music.pid());
  }, 10s, 20ms)) << "both players have a playback stream";

  auto sessions = system_audio_sessions();
  OtherAudioState app_state;
  Status muted = mute_other_audio(app_state, *sessions);
  ASSERT_TRUE(muted.ok()) << muted.error();
  EXPECT_FALSE(is_muted(cue.pid()));
  EXPECT_TRUE(is_muted(music.pid()));
  // The whole list is compared: one record for the music, with its id, its earlier unmuted state
  // and its stream index, and none for the cue.
  EXPECT_EQ(*app_state.muted_audio_sessions.read(),
            (std::vector<SavedSessionMute>{{music.pid(), false, playback_streams().at(music.pid()).index}}));

  ASSERT_TRUE(restore_other_audio(app_state, *sessions).ok());
  EXPECT_FALSE(is_muted(cue.pid()));
  EXPECT_FALSE(is_muted(music.pid()));
}

// The sound server's sessions, with setting the mute of one process's sessions failing.
class MuteFailsFor final : public AudioSessionManager {
 public:
  // The wrapper passes the failing id down through List to Session, where the failure happens.
  // Everything else is forwarded to the real sessions.
  MuteFailsFor(std::shared_ptr<AudioSessionManager> real, std::uint32_t failing_pid)
      : real_(std::move(real)), failing_pid_(failing_pid) {}
  // An error from the real manager is passed on as it is. A list is wrapped, so that sessions
  // taken from it are wrapped in turn.
  Result<std::unique_ptr<AudioSessionList>> open_sessions() override {
    auto list = real_->open_sessions();
    if (!list) return std::move(list).take_error();
    return std::unique_ptr<AudioSessionList>(std::make_unique<List>(std::move(list).value(), failing_pid_));
  }

 private:
  class Session final : public AudioSession {
   public:
    Session(std::unique_ptr<AudioSession> real, std::uint32_t failing_pid) : real_(std::move(real)), failing_pid_(failing_pid) {}
    Result<std::uint32_t> process_id() override { return real_->process_id(); }
    Result<std::string> session_id() override { return real_->session_id(); }
    Result<bool> muted() override { return real_->muted(); }
    Status set_muted(bool muted) override {
      // The id is asked for at each call. If it cannot be read, the call goes to the real session
      // like any other.
      auto pid = real_->process_id();
      if (pid && *pid == failing_pid_) return err("No such entity");
      return real_->set_muted(muted);
    }

   private:
    std::unique_ptr<AudioSession> real_;
    std::uint32_t failing_pid_;
  };
  class List final : public AudioSessionList {
   public:
    List(std::unique_ptr<AudioSessionList> real, std::uint32_t failing_pid) : real_(std::move(real)), failing_pid_(failing_pid) {}
    Result<std::size_t> count() override { return real_->count(); }
    Result<std::unique_ptr<AudioSession>> session(std::size_t index) override {
      auto session = real_->session(index);
      if (!session) return std::move(session).take_error();
      return std::unique_ptr<AudioSession>(std::make_unique<Session>(std::move(session).value(), failing_pid_));
    }

   private:
    std::unique_ptr<AudioSessionList> real_;
    std::uint32_t failing_pid_;
  };
  std::shared_ptr<AudioSessionManager> real_;
  std::uint32_t failing_pid_;
};

TEST_F(SoundServer, ARestoreThatFailsPartWayLeavesNoApplicationMutedForGood) {
  fs::path tone = dir_ / "tone.wav";
  ASSERT_EQ(run("sox -n -r 16000 -c 1 '" + tone.string() + "' synth 30 sine 440 vol 0.1"), 0);
  Player first(tone), second(tone);
  ASSERT_TRUE(eventually([&] {
    auto streams = playback_streams();
    return streams.count(first.pid()) && streams.count(second.pid());
  }, 10s, 20ms)) << "both players have a playback stream";
  auto sessions = system_audio_sessions();
  OtherAudioState app_state;
  ASSERT_TRUE(mute_other_audio(app_state, *sessions).ok());
  ASSERT_TRUE(is_muted(first.pid()) && is_muted(second.pid()));

  // Whichever stream the walk meets first fails, so the other one is never reached.
  const std::uint32_t met_first = app_state.muted_audio_sessions.read()->front().process_id;
  const std::uint32_t other = met_first == first.pid() ? second.pid() : first.pid();
  MuteFailsFor failing(sessions, met_first);
  // The error comes back with its text unchanged.
  EXPECT_EQ(restore_other_audio(app_state, failing).error(), "No such entity");
  EXPECT_TRUE(is_muted(other));
  auto kept = *app_state.muted_audio_sessions.read();
  // Both records survive the failed pass. Dropping them would lose the earlier mute states, and
  // the retry below would have nothing to work from.
  ASSERT_EQ(kept.size(), 2u);

  Status restored = restore_other_audio(app_state, *sessions);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_FALSE(is_muted(first.pid()));
  EXPECT_FALSE(is_muted(second.pid()));
  // Only a restore that went through empties the list.
  EXPECT_TRUE(app_state.muted_audio_sessions.read()->empty());
}

TEST(NoSoundServer, NoAudioStateIsMadeTheFailureLineIsAloneAndTheProgramGoesOn) {
  // Resolved from the running binary, so the test does not depend on the directory it is started
  // from.
  fs::path probe = fs::read_symlink("/proc/self/exe").parent_path() / "audio_probe";  // built beside this test
  // A fresh, empty runtime directory holds no server socket, and PULSE_SERVER below points to a
  // path that does not exist, so a server running on this machine is not found.
  fs::path runtime = fs::temp_directory_path() / ("quillo-no-server-" + std::to_string(::getpid()));
  fs::create_directories(runtime);
  std::string out, error;
  int status = run("env XDG_RUNTIME_DIR='" + runtime.string() + "' PULSE_SERVER=unix:/nonexistent/native '" +
                       probe.string() + "'",
                   &out, &error);
  fs::remove_all(runtime);
  EXPECT_EQ(status, 0);
  // Compared in full, so a single extra line from an audio library fails the test.
  EXPECT_EQ(error, "Failed to initialize audio state\n") << "nothing of ALSA's or JACK's own noise";
  EXPECT_EQ(out, "setup went on\n");
}

}  // namespace
}  // namespace quillo::audio
