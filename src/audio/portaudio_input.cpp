// The audio input on PortAudio. On Linux PortAudio reaches the sound server through ALSA's
// pulse plugin; ALSA and JACK both print their own diagnostics on standard error while
// PortAudio probes them, so their error handlers are replaced by silent ones first.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "audio/audio_input.h"

namespace quillo::audio {
namespace {

// The variadic tail is part of ALSA's handler type.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

// For an unanticipated host error PortAudio's own text is generic, so the host's message is
// preferred when there is one. PortAudio keeps only the latest host error, so call this right
// after the failing call, before another one can replace it.
std::string error_text(PaError code) {
  if (code == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host && host->errorText && *host->errorText) return host->errorText;
  }
  return Pa_GetErrorText(code);
}

// PortAudio's API is not thread-safe: every call outside the stream callbacks takes `calls`.
struct Library {
  std::mutex calls;
  // Written only while the library is being set up. Once set, no default device is given and
  // listing the devices fails with this text.
  std::optional<std::string> init_error;
};

// One capture stream, built in two steps: the constructor stores the callbacks, then open() gives
// PortAudio `this` as callback argument. The object must therefore stay at one address until the
// stream is closed.
class PortAudioStream final : public InputStream {
 public:
  PortAudioStream(std::shared_ptr<Library> library, int channels, InputDataCallback on_data,
                  StreamErrorCallback on_error)
      : library_(std::move(library)), channels_(channels), on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  ~PortAudioStream() override {
    if (!stream_) return;
    // Set before the abort, because stopping the stream also triggers on_finished, which would
    // otherwise report a normal close as a device failure.
    closing_ = true;
    std::lock_guard lock(library_->calls);
    Pa_AbortStream(stream_);  // joins the callback thread; a stream never started just says so
    Pa_CloseStream(stream_);
    // on_data_ and on_error_ are released after this, with the members.
  }

  // The caller holds the library lock and has checked that `device` is valid, since the device
  // info is dereferenced here without a test. The stream is opened but not started.
  Status open(PaDeviceIndex device, const InputConfig& config) {
    PaStreamParameters input{};
    input.device = device;
    input.channelCount = config.channels;
    input.sampleFormat = paFloat32;
    input.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
    PaError opened = Pa_OpenStream(&stream_, &input, nullptr, config.sample_rate, paFramesPerBufferUnspecified,
                                   paNoFlag, &PortAudioStream::on_block, this);
    if (opened != paNoError) {
      // A null stream_ tells the destructor that there is nothing to abort or close.
      stream_ = nullptr;
      return err(error_text(opened));
    }
    // PortAudio accepts this callback only while the stream is stopped, so it is set before
    // play().
    Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::on_finished);
    return {};
  }

  Status play() override {
    std::lock_guard lock(library_->calls);
    PaError started = Pa_StartStream(stream_);
    if (started != paNoError) return err(error_text(started));
    return {};
  }

 private:
  // Runs on PortAudio's callback thread and must not take the library lock: the destructor holds
  // it while waiting for this thread to end, so both would wait forever.
  static int on_block(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* self) {
    auto* stream = static_cast<PortAudioStream*>(self);
    // The samples are interleaved and `frames` counts per channel, so 256 stereo frames make a
    // span of 512 floats.
    if (input && frames)
      stream->on_data_(std::span(static_cast<const float*>(input), frames * static_cast<unsigned long>(stream->channels_)));
    return paContinue;
  }

  // PortAudio ends a stream by itself only when its device failed; our own close sets closing_.
  static void on_finished(void* self) {
    auto* stream = static_cast<PortAudioStream*>(self);
    // PortAudio passes no error code to this callback, so the text is a fixed one.
    if (!stream->closing_) stream->on_error_(Pa_GetErrorText(paDeviceUnavailable));
  }

  std::shared_ptr<Library> library_;
  int channels_;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
  std::atomic<bool> closing_{false};
  PaStream* stream_ = nullptr;
};

// A device is just a PortAudio index, so each method looks its info up again and reports an error
// if the index is no longer valid. Sharing the library keeps the lock alive as long as a device or
// stream needs it.
class PortAudioDevice final : public InputDevice {
 public:
  PortAudioDevice(std::shared_ptr<Library> library, PaDeviceIndex index) : library_(std::move(library)), index_(index) {}

  Result<std::string> name() const override {
    std::lock_guard lock(library_->calls);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info || !info->name) return err(Pa_GetErrorText(paInvalidDevice));
    // Copied while the lock is held, because the text belongs to PortAudio.
    return std::string(info->name);
  }

  // PortAudio reports only the most channels a device takes (the sound server's ALSA device
  // claims 32); a recording takes at most two, as a stereo microphone delivers them.
  Result<InputConfig> default_input_config() const override {
    std::lock_guard lock(library_->calls);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return err(Pa_GetErrorText(paInvalidDevice));
    if (info->maxInputChannels <= 0) return err(Pa_GetErrorText(paInvalidChannelCount));
    double rate = std::round(info->defaultSampleRate);
    // The limits are those of a 32-bit unsigned integer, which the cast below relies on. Written
    // as a negated range, the test also rejects NaN, for which both comparisons are false.
    if (!(rate >= 1.0 && rate <= 4294967295.0)) return err(Pa_GetErrorText(paInvalidSampleRate));
    // A device that claims 32 channels is opened with 2, a mono one with 1.
    return InputConfig{static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2)), static_cast<std::uint32_t>(rate)};
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, InputDataCallback on_data,
                                                          StreamErrorCallback on_error) const override {
    auto stream = std::make_unique<PortAudioStream>(library_, config.channels, std::move(on_data), std::move(on_error));
    // The lambda keeps the lock to the check and the open, which must happen together so that the
    // index checked is the one opened. It is released before a failed stream is destroyed.
    Status opened = [&] {
      std::lock_guard lock(library_->calls);
      if (!Pa_GetDeviceInfo(index_)) return Status(err(Pa_GetErrorText(paInvalidDevice)));
      return stream->open(index_, config);
    }();
    if (!opened) return std::move(opened).take_error();
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  std::shared_ptr<Library> library_;
  PaDeviceIndex index_;
};

class PortAudioInput final : public AudioInput {
 public:
  PortAudioInput() : library_(std::make_shared<Library>()) {
    snd_lib_error_set_handler(&quiet_alsa);
    jack_set_error_function(&quiet_jack);
    jack_set_info_function(&quiet_jack);
    // A failure is kept rather than thrown, so the input object exists either way and its methods
    // report the problem.
    PaError initialized = Pa_Initialize();
    if (initialized != paNoError) library_->init_error = error_text(initialized);
  }

  std::optional<DeviceHandle> default_input_device() override {
    // A failed initialization and a missing default microphone look the same to the caller: both
    // give none.
    std::lock_guard lock(library_->calls);
    if (library_->init_error) return std::nullopt;
    PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return std::nullopt;
    return std::make_shared<PortAudioDevice>(library_, index);
  }

  Result<std::vector<DeviceHandle>> input_devices() override {
    std::lock_guard lock(library_->calls);
    if (library_->init_error) return err(*library_->init_error);
    PaDeviceIndex count = Pa_GetDeviceCount();
    // A negative count is a PaError code.
    if (count < 0) return err(error_text(count));
    std::vector<DeviceHandle> devices;
    for (PaDeviceIndex index = 0; index < count; ++index) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
      // Output-only devices are skipped, but the stored index remains PortAudio's own: if device 0
      // only plays and device 1 records, the first entry holds index 1.
      if (info && info->maxInputChannels > 0) devices.push_back(std::make_shared<PortAudioDevice>(library_, index));
    }
    return devices;
  }

 private:
  std::shared_ptr<Library> library_;
};

}  // namespace

std::shared_ptr<AudioInput> system_audio_input() {
  // Built on the first call and shared by later ones, so PortAudio is initialized once here and
  // its users take the same lock.
  static const std::shared_ptr<AudioInput> input = std::make_shared<PortAudioInput>();
  return input;
}

}  // namespace quillo::audio
