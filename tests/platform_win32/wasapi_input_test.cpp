// Recording through WASAPI from Wine's PulseAudio driver. scripts/test-windows.sh gives the run a
// sound server of its own (PULSE_SERVER) with a null sink "vsink" whose monitor is the default
// source. Before any test this program adds two more null sinks, whose monitors Wine lists as
// microphones (Wine reads its device list once per process, so they must be there before the
// first enumeration), plays a tone into them with the server's own tools and unplugs one by
// unloading its module.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_state.h"
#include "audio/devices.h"
#include "audio/recording_commands.h"
#include "audio/testing/eventually.h"
#include "core/base64.h"
#include "framework/testing/testing_app.h"
#include "platform/utf16.h"

namespace quillo::audio {
namespace {

using namespace std::chrono_literals;
using framework::testing::TestingApp;
using testing::eventually;

// Wine starts a Unix program for CreateProcessW but hands back no handle to wait on: each
// command runs from a shell script that writes its status file last, and the test waits for that.
class UnixShell {
 public:
  struct Outcome {
    int status = -1;
    std::string output;
  };

  // The process id in the name keeps the scripts of parallel runs apart. The folder is made
  // through its Windows path, while the scripts use the Unix one.
  UnixShell() : unix_dir_("/tmp/quillo-wasapi-" + std::to_string(::GetCurrentProcessId())) {
    ::CreateDirectoryW(windows_path(unix_dir_).c_str(), nullptr);
  }
  // Removal runs in the background, so the destructor does not wait for it. Its own script lies in
  // the folder being removed.
  ~UnixShell() { start("rm -rf '" + unix_dir_ + "'"); }

  const std::string& dir() const { return unix_dir_; }

  // Runs a shell command line to its end (none when it did not end within the limit).
  std::optional<Outcome> run(const std::string& command, std::chrono::seconds limit = 60s) {
    // Each command gets a fresh number, so the first uses 1.sh, 1.out, 1.tmp and 1.status. A
    // status left by an earlier command can therefore not be taken for this one's.
    std::string step = unix_dir_ + "/" + std::to_string(++steps_);
    // The status goes to a .tmp file and is then renamed, so the waiting side never finds a
    // .status file that exists but is still empty. The braces gather the output of the whole
    // command line, and $? is the status of its last command.
    write_script(step + ".sh", "{ " + command + "\n} >'" + step + ".out' 2>&1\necho $? >'" + step + ".tmp'\nmv '" +
                                   step + ".tmp' '" + step + ".status'\n");
    if (!launch(step + ".sh")) return std::nullopt;
    std::wstring status_file = windows_path(step + ".status");
    // Polls every 10 ms. Reaching the limit only ends the waiting; the command itself is not
    // stopped.
    if (!eventually([&] { return ::GetFileAttributesW(status_file.c_str()) != INVALID_FILE_ATTRIBUTES; }, limit, 10ms))
      return std::nullopt;
    Outcome outcome;
    // The text is a number and a line break, such as "0\n"; stoi stops at the break.
    outcome.status = std::stoi(read(step + ".status"));
    outcome.output = read(step + ".out");
    return outcome;
  }

  // Starts a command in the background; nothing waits for it.
  void start(const std::string& command) {
    std::string step = unix_dir_ + "/" + std::to_string(++steps_);
    // The subshell is put in the background with its output discarded, so the script ends at once
    // while the command goes on.
    write_script(step + ".sh", "( " + command + " ) >/dev/null 2>&1 &\n");
    launch(step + ".sh");
  }

 private:
  // Wine maps drive Z: to the Unix root, so "/tmp/a" becomes "Z:\tmp\a". Characters are widened
  // one by one, which holds for ASCII paths only.
  static std::wstring windows_path(const std::string& unix_path) {
    std::wstring path = L"Z:" + std::wstring(unix_path.begin(), unix_path.end());
    for (auto& c : path)
      if (c == L'/') c = L'\\';
    return path;
  }
  static void write_script(const std::string& unix_path, const std::string& text) {
    // Binary mode keeps bare line feeds; a carriage return would become part of the shell's
    // commands. The temporary stream closes here, before launch runs the script.
    std::ofstream(windows_path(unix_path).c_str(), std::ios::binary) << text;
  }
  static std::string read(const std::string& unix_path) {
    std::ifstream in(windows_path(unix_path).c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // True means only that the shell was started, not that the script succeeded. CreateProcessW may
  // write into its command line, hence the modifiable buffer.
  static bool launch(const std::string& script) {
    std::wstring command = L"sh " + std::wstring(script.begin(), script.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
      return false;
    // Either handle can be null here even after success, so each is checked before it is closed.
    if (process.hThread) ::CloseHandle(process.hThread);
    if (process.hProcess) ::CloseHandle(process.hProcess);
    return true;
  }

  std::string unix_dir_;
  int steps_ = 0;
};

constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;  // on both channels: -6.02 dBFS peak, -9.03 dBFS RMS
// These names are the sink descriptions given in SetUp with "Monitor of " in front. Change both
// together, or the lookups by name find nothing.
const std::string kDeskName = "Monitor of Micro de bureau caf\xc3\xa9";
const std::string kHeadsetName = "Monitor of USB Headset";
const std::string kNullOutputName = "Monitor of Null Output";

// The sinks of the program's run, added before any test touches audio.
class SoundServer : public ::testing::Environment {
 public:
  // A failure here fails no test: it leaves its reason in missing, and the tests skip with that
  // text.
  void SetUp() override {
    shell = std::make_unique<UnixShell>();
    auto info = shell->run("pactl info");
    if (!info || info->status != 0) {
      missing = "No sound server is reachable (" + (info ? info->output : std::string("pactl did not answer")) +
                "). scripts/test-windows.sh starts one and sets PULSE_SERVER; run the test through it.";
      return;
    }
    desk_module = load_sink("quillo_desk", "Micro de bureau caf\xc3\xa9");
    headset_module = load_sink("quillo_headset", "USB Headset");
    tone = shell->dir() + "/tone.wav";
    // Three seconds of 16-bit stereo sine at 48 kHz. Frequency and volume come from the constants
    // that the measurements are later compared with.
    auto made = shell->run("sox -n -r 48000 -c 2 -b 16 '" + tone + "' synth 3 sine " +
                           std::to_string(static_cast<int>(kToneHz)) + " vol " + std::to_string(kToneAmplitude));
    if (!made || made->status != 0) missing = "sox could not make the tone: " + (made ? made->output : "no answer");
  }
  void TearDown() override {
    // With -r, xargs runs no kill when the list is empty. The outcome is ignored, so a missing
    // list does no harm either.
    shell->run("xargs -r kill <'" + shell->dir() + "/readers'");
    // An empty id stands for a sink that was not loaded or that a test has already unloaded.
    for (const auto& module : {desk_module, headset_module})
      if (!module.empty()) shell->run("pactl unload-module " + module);
    // Goes last, because the commands above run through the shell and its folder.
    shell.reset();
  }

  std::string load_sink(const std::string& sink, const std::string& description) {
    // Three levels of quotes: the outer pair is for the shell, the escaped pair for the module's
    // argument parser, the single quotes for the property value with its spaces. The module
    // receives sink_properties="device.description='USB Headset'".
    auto loaded = shell->run("pactl load-module module-null-sink sink_name=" + sink +
                             " \"sink_properties=\\\"device.description='" + description + "'\\\"\"");
    if (!loaded || loaded->status != 0) {
      missing = "pactl could not add the sink " + sink + ": " + (loaded ? loaded->output : "no answer");
      return {};
    }
    // A reader at a short latency keeps the monitor delivering in small blocks; without one
    // the first audio of a stream comes up to two seconds late.
    // The server moves it to another source when this one goes, so it is ended at tear-down.
    shell->start("parec --latency-msec=20 -d " + sink + ".monitor & echo $! >>'" + shell->dir() + "/readers'");
    // pactl prints the new module's index and a line break. The bare index is kept because it is
    // later pasted into the unload command.
    std::string module = loaded->output;
    while (!module.empty() && (module.back() == '\n' || module.back() == '\r')) module.pop_back();
    return module;
  }

  std::unique_ptr<UnixShell> shell;
  // Empty while the setup holds good; otherwise the reason the tests show when they skip.
  std::string missing;
  std::string desk_module, headset_module;
  std::string tone;
};

// Registered during static initialisation, so SetUp runs before the first test. GoogleTest owns
// and deletes the object; this pointer only gives the tests access to it.
SoundServer* const server = static_cast<SoundServer*>(::testing::AddGlobalTestEnvironment(new SoundServer));

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper it would end
// the helper and not the test.
#define SKIP_WITHOUT_SOUND_SERVER() \
  if (!server->missing.empty()) GTEST_SKIP() << server->missing

// Waits for paplay to end, so on return the tone has been played and a caller may stop recording.
bool play_tone(const std::string& sink) {
  auto played = server->shell->run("paplay -d " + sink + " '" + server->tone + "'");
  return played && played->status == 0;
}

// The defaults describe silence and fail the checks in expect_the_tone, so a signal without a tone
// needs no separate error.
struct ToneFigures {
  double seconds = 0;    // of the tone found in the signal
  double frequency = 0;  // Hz, from the rising zero crossings
  double rms_dbfs = -INFINITY;
  double peak_dbfs = -INFINITY;
};

// The tone's figures in one channel of interleaved samples: the span from its first to its last
// loud sample, less a tenth of a second at each end (where it fades in and out of blocks).
ToneFigures measure_tone(const std::vector<float>& samples, std::size_t channels, std::size_t channel, double rate) {
  ToneFigures figures;
  std::vector<float> signal;
  // Picks one channel out of the frames: with 2 channels, channel 1 takes samples 1, 3, 5 and so
  // on.
  for (std::size_t i = channel; i < samples.size(); i += channels) signal.push_back(samples[i]);
  // A first index equal to the signal's size means that no loud sample was found.
  std::size_t first = signal.size(), last = 0;
  for (std::size_t i = 0; i < signal.size(); ++i)
    if (std::fabs(signal[i]) > 0.1f) {
      first = std::min(first, i);
      last = i;
    }
  // A tenth of a second in samples: 1600 at 16 kHz, 4800 at 48 kHz.
  std::size_t trim = static_cast<std::size_t>(rate / 10);
  // Besides silence this rejects a span too short to trim at both ends. What passes has at least
  // one sample between begin and end, so the divisions below are never by zero.
  if (first == signal.size() || last < first + 2 * trim + 1) return figures;
  std::size_t begin = first + trim, end = last - trim;
  double sum = 0, peak = 0;
  std::size_t rising = 0, first_rise = 0, last_rise = 0;
  for (std::size_t i = begin; i < end; ++i) {
    sum += static_cast<double>(signal[i]) * signal[i];
    peak = std::max(peak, static_cast<double>(std::fabs(signal[i])));
    // Counts a step from negative to non-negative. The first sample is left out because its
    // predecessor lies outside the trimmed span.
    if (i > begin && signal[i - 1] < 0 && signal[i] >= 0) {
      if (rising++ == 0) first_rise = i;
      last_rise = i;
    }
  }
  figures.seconds = (end - begin) / rate;
  // N crossings enclose N - 1 periods. At 16 kHz a 1000 Hz tone crosses every 16 samples, so 1001
  // crossings span 16000 samples, one second, and give 1000 / 1 = 1000 Hz. A single crossing
  // encloses no period, and the frequency stays 0.
  if (rising > 1) figures.frequency = (rising - 1) / ((last_rise - first_rise) / rate);
  figures.rms_dbfs = 20 * std::log10(std::sqrt(sum / (end - begin)));
  figures.peak_dbfs = 20 * std::log10(peak);
  return figures;
}

void expect_the_tone(const ToneFigures& figures, const std::string& where) {
  std::printf("%s: %.2f s of tone at %.2f Hz, RMS %.2f dBFS, peak %.2f dBFS\n", where.c_str(), figures.seconds,
              figures.frequency, figures.rms_dbfs, figures.peak_dbfs);
  EXPECT_GT(figures.seconds, 0.5) << where;
  EXPECT_NEAR(figures.frequency, kToneHz, 5.0) << where;
  const double amplitude_dbfs = 20 * std::log10(kToneAmplitude);
  // A sine's RMS is its peak divided by the square root of two, which is 3.01 dB lower: -6.02 -
  // 3.01 = -9.03 dBFS.
  EXPECT_NEAR(figures.rms_dbfs, amplitude_dbfs - 3.01, 0.5) << where;
  EXPECT_NEAR(figures.peak_dbfs, amplitude_dbfs, 0.5) << where;
}

// Null stands both for a failed listing and for no match. A device whose name cannot be read is
// passed over.
DeviceHandle device_named(AudioInput& input, const std::string& name) {
  auto devices = input.input_devices();
  if (!devices) return nullptr;
  for (const auto& device : *devices) {
    auto device_name = device->name();
    if (device_name && *device_name == name) return device;
  }
  return nullptr;
}

TEST(WasapiInput, ListsTheCaptureEndpointsByTheirFriendlyNamesWithTheDefaultMarked) {
  SKIP_WITHOUT_SOUND_SERVER();
  auto input = system_audio_input();
  auto default_device = input->default_input_device();
  ASSERT_TRUE(default_device.has_value());
  auto default_name = (*default_device)->name();
  ASSERT_TRUE(default_name.ok()) << default_name.error();

  // The second argument is the name to mark as selected. It differs from the default here, so the
  // two marks are checked independently.
  auto devices = list_input_devices(*input, kDeskName);
  ASSERT_TRUE(devices.ok()) << devices.error();
  std::vector<std::string> names;
  for (const auto& device : *devices) {
    names.push_back(device.name);
    EXPECT_EQ(device.is_default, device.name == *default_name) << device.name;
    EXPECT_EQ(device.is_selected, device.name == kDeskName) << device.name;
  }
  for (const auto& expected : {*default_name, kNullOutputName, kDeskName, kHeadsetName})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected << " is listed";

  auto desk = device_named(*input, kDeskName);
  ASSERT_NE(desk, nullptr);
  auto config = desk->default_input_config();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->channels, 2) << "the server's sinks are stereo";
  EXPECT_GT(config->sample_rate, 0u);
}

// What a stream delivered, and on which thread.
struct Capture {
  std::mutex mutex;
  std::vector<float> samples;
  std::size_t blocks = 0;
  std::size_t ragged_blocks = 0;  // not a whole number of frames
  DWORD thread = 0;
  bool one_thread = true;
  std::vector<std::string> errors;

  // Runs on the stream's thread while the test polls, hence the lock. The first block sets the
  // thread to compare with, and one_thread stays false after a single mismatch. With 2 channels a
  // block of 7 samples counts as ragged.
  void add(std::span<const float> block, std::size_t channels) {
    std::lock_guard lock(mutex);
    if (blocks++ == 0) thread = ::GetCurrentThreadId();
    one_thread = one_thread && thread == ::GetCurrentThreadId();
    if (block.size() % channels != 0) ++ragged_blocks;
    samples.insert(samples.end(), block.begin(), block.end());
  }
};

struct StreamCase {
  const char* label;
  std::optional<InputConfig> config;  // none: the device's default
};

TEST(WasapiInput, AToneArrivesInTheDataCallbackAtItsFrequencyAndLevel) {
  SKIP_WITHOUT_SOUND_SERVER();
  auto input = system_audio_input();
  auto desk = device_named(*input, kDeskName);
  ASSERT_NE(desk, nullptr);
  const StreamCase cases[] = {
      {"the mix format", std::nullopt},
      {"mono at 16 kHz, converted by the audio engine", InputConfig{1, 16000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InputConfig config = c.config ? *c.config : *desk->default_input_config();
    auto capture = std::make_shared<Capture>();
    // A marker for the callbacks' lifetime: both lambdas hold a copy and the test keeps only a
    // weak reference, which expires once both lambdas are destroyed.
    auto held_by_callbacks = std::make_shared<int>();
    std::weak_ptr<int> held = held_by_callbacks;
    // The data callback refers to config by reference. That holds because config is declared
    // before the stream and so outlives it, also when an assertion leaves early.
    auto stream = desk->build_input_stream(
        config,
        [capture, held_by_callbacks, &config](std::span<const float> block) { capture->add(block, config.channels); },
        [capture, held_by_callbacks](const std::string& error) {
          std::lock_guard lock(capture->mutex);
          capture->errors.push_back(error);
        });
    ASSERT_TRUE(stream.ok()) << stream.error();
    // Drops the test's own copy; otherwise the marker could not expire when the stream closes.
    held_by_callbacks.reset();
    Status played = (*stream)->play();
    ASSERT_TRUE(played.ok()) << played.error();
    // As a recording's start does: the tone goes in once the stream delivers.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(capture->mutex);
      return capture->blocks > 0;
    }, 10s, 10ms));
    ASSERT_TRUE(play_tone("quillo_desk"));
    // Closes the stream before the results are read. The callbacks are gone after this, so capture
    // is used below without its lock.
    stream->reset();
    EXPECT_TRUE(held.expired()) << "closing the stream released its callbacks";

    EXPECT_TRUE(capture->errors.empty()) << capture->errors.front();
    EXPECT_GT(capture->blocks, 0u);
    EXPECT_EQ(capture->ragged_blocks, 0u);
    EXPECT_TRUE(capture->one_thread);
    EXPECT_NE(capture->thread, ::GetCurrentThreadId()) << "the callbacks run on the stream's own thread";
    for (std::size_t channel = 0; channel < config.channels; ++channel)
      expect_the_tone(measure_tone(capture->samples, config.channels, channel, config.sample_rate),
                      std::string(c.label) + ", channel " + std::to_string(channel));
  }
}

struct Wav {
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0, data_size = 0;
  std::vector<float> samples;
};

// Reads fields at the fixed offsets of a plain 44-byte header and searches for no chunks. Input
// that is too short or lacks the RIFF and WAVE marks gives zeros and no samples, which the
// callers' checks then reject.
Wav parse_wav(const std::vector<std::uint8_t>& bytes) {
  Wav wav;
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return wav;
  std::memcpy(&wav.format, bytes.data() + 20, 2);
  std::memcpy(&wav.channels, bytes.data() + 22, 2);
  std::memcpy(&wav.rate, bytes.data() + 24, 4);
  std::memcpy(&wav.bits, bytes.data() + 34, 2);
  std::memcpy(&wav.data_size, bytes.data() + 40, 4);
  // Stops before an incomplete sample, so an odd last byte is ignored.
  for (std::size_t offset = 44; offset + 2 <= bytes.size(); offset += 2) {
    std::int16_t value;
    std::memcpy(&value, bytes.data() + offset, 2);
    // Maps 32767 to 1.0, so a stored 16384 reads as about 0.5.
    wav.samples.push_back(value / 32767.0f);
  }
  return wav;
}

// The program's worker over the system's input, with room for a loaded machine: Wine's first
// block of a stream may come later than the program's two seconds allow.
std::shared_ptr<AudioState> recording_state(const std::shared_ptr<TestingApp>& app) {
  return init_audio_state(app, system_audio_input(), AudioOptions{steady_clock(), AudioTimings{12s, 10s}});
}

std::size_t count_events(const TestingApp& app, const std::string& name) {
  auto events = app.events();
  return std::count_if(events.begin(), events.end(), [&](const auto& event) { return event.event == name; });
}

TEST(WasapiRecording, TheStopPipelineMakesA16kMonoWavOfTheToneFromTheDefaultMicrophone) {
  SKIP_WITHOUT_SOUND_SERVER();
  auto app = TestingApp::create();
  auto state = recording_state(app);
  ASSERT_NE(state, nullptr) << "the default input device, its name and its configuration";
  auto devices = list_input_devices(*state);
  ASSERT_TRUE(devices.ok()) << devices.error();
  std::string selected = *state->device_name->read();
  EXPECT_TRUE(std::any_of(devices->begin(), devices->end(), [&](const InputDeviceInfo& device) {
    return device.name == selected && device.is_default && device.is_selected;
  }));

  Status started = start_native_recording(*state);
  ASSERT_TRUE(started.ok()) << started.error();
  // play_tone returns after the tone has ended, so the stop below comes after all of it.
  ASSERT_TRUE(play_tone("vsink")) << "the default source is vsink's monitor";
  auto result = stop_native_recording(*state);
  ASSERT_TRUE(result.ok()) << result.error();

  auto bytes = base64_decode(result->base64_audio);
  ASSERT_TRUE(bytes.has_value());
  Wav wav = parse_wav(*bytes);
  // Format 1 is uncompressed integer PCM.
  EXPECT_EQ(wav.format, 1);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.rate, 16000u);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.data_size, bytes->size() - 44);
  EXPECT_EQ(result->byte_size, bytes->size());
  EXPECT_EQ(result->mime_type, "audio/wav");
  // One channel at 16 kHz: 48000 samples make 3 seconds.
  EXPECT_DOUBLE_EQ(result->duration_seconds, wav.samples.size() / 16000.0);
  EXPECT_GE(result->duration_seconds, 2.5) << "the three seconds of tone, less a late first block";
  EXPECT_NEAR(result->peak_level, kToneAmplitude, 0.03);
  expect_the_tone(measure_tone(wav.samples, 1, 0, 16000), "the 16 kHz WAV");

  auto events = app->events();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& event) {
    // The event's type is deduced in this lambda, so the parser needs the word template before
    // get<double>.
    return event.event == "overlay:level" && event.payload.at("level").template get<double>() == 1.0;
  })) << "a tone at half scale fills the meter";
  ASSERT_FALSE(events.empty());
  // The last event must set the level back to zero, or the meter would stay full after the stop.
  EXPECT_EQ(events.back().payload.dump(), R"({"level":0.0})");
}

TEST(WasapiRecording, AMicrophoneUnpluggedWhileRecordingReachesTheErrorCallbackAndKeepsWhatItRecorded) {
  SKIP_WITHOUT_SOUND_SERVER();
  auto app = TestingApp::create();
  auto state = recording_state(app);
  ASSERT_NE(state, nullptr);
  // Chosen before the start, so that the recording is made from the sink that is unplugged below.
  Status chosen = set_input_device(*state, kHeadsetName);
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  Status started = start_native_recording(*state);
  ASSERT_TRUE(started.ok()) << started.error();
  // The tone is recorded before the unplugging, which gives the stop something to keep.
  ASSERT_TRUE(play_tone("quillo_headset"));

  auto unloaded = server->shell->run("pactl unload-module " + server->headset_module);
  ASSERT_TRUE(unloaded && unloaded->status == 0) << (unloaded ? unloaded->output : "no answer");
  // Tells TearDown that this module is already gone.
  server->headset_module.clear();
  // Waits for the event before stopping, so the error is seen to arrive during the recording and
  // not as a result of the stop.
  EXPECT_TRUE(eventually([&] { return count_events(*app, "audio:recording-error") > 0; }, 10s, 10ms))
      << "the stream's error reached the worker";

  auto result = stop_native_recording(*state);
  ASSERT_TRUE(result.ok()) << result.error();
  // Counted again after the stop: one unplugging is reported once, and stopping adds no second
  // report.
  EXPECT_EQ(count_events(*app, "audio:recording-error"), 1u);
  auto bytes = base64_decode(result->base64_audio);
  ASSERT_TRUE(bytes.has_value());
  expect_the_tone(measure_tone(parse_wav(*bytes).samples, 1, 0, 16000), "the recording up to the unplugging");
}

}  // namespace
}  // namespace quillo::audio
