// The audio input on WASAPI: the capture endpoints of the device enumerator, named by their
// friendly names, and shared-mode, event-driven capture streams.
//
// A device is kept as its endpoint id and looked up afresh for every call, so no interface
// pointer crosses threads or outlives the COM of the thread that made it; calls made on the
// caller's thread have COM (single-threaded apartment) for their own length. Each stream owns a
// thread in the multithreaded apartment that opens the audio client, starts it, delivers its
// packets and closes it: every interface of a stream lives and dies on that thread.
//
// A stream asks for the mix format when it is 32-bit float at the channel count and rate asked
// for; otherwise it asks for 32-bit float at that count and rate and has the audio engine
// convert (format, channels and rate). A failed call of a running stream (the endpoint was
// removed: AUDCLNT_E_DEVICE_INVALIDATED) is its error; the stream then delivers nothing more.
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <ksmedia.h>
// After the headers above: PKEY_Device_FriendlyName is defined here rather than declared.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_input.h"
#include "audio/win32/com_support.h"
#include "platform/utf16.h"

namespace quillo::audio {
namespace {

// How long the stream thread waits for the client's event before it asks the client whether
// the endpoint is still there: a removed endpoint may never signal again.
constexpr DWORD kLivenessCheckMs = 100;

std::string utf8(const wchar_t* text) { return platform::to_utf8(reinterpret_cast<const char16_t*>(text)); }

Result<ComPointer<IMMDeviceEnumerator>> device_enumerator() {
  ComPointer<IMMDeviceEnumerator> devices;
  if (Status made = com_check(::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                                 __uuidof(IMMDeviceEnumerator), devices.put_void()),
                              devices);
      !made)
    return std::move(made).take_error();
  return devices;
}

Result<ComPointer<IMMDevice>> open_endpoint(const std::wstring& id) {
  auto devices = device_enumerator();
  if (!devices) return std::move(devices).take_error();
  ComPointer<IMMDevice> device;
  if (Status got = com_check((*devices)->GetDevice(id.c_str(), device.put()), device); !got)
    return std::move(got).take_error();
  return device;
}

Result<std::wstring> endpoint_id(IMMDevice& device) {
  LPWSTR id = nullptr;
  if (HRESULT result = device.GetId(&id); FAILED(result)) return com_failure(result);
  if (id == nullptr) return com_failure(E_POINTER);
  std::wstring text(id);
  ::CoTaskMemFree(id);
  return text;
}

struct MixFormat {
  std::unique_ptr<WAVEFORMATEX, decltype(&::CoTaskMemFree)> format{nullptr, &::CoTaskMemFree};
};

Result<MixFormat> mix_format(IAudioClient& client) {
  WAVEFORMATEX* format = nullptr;
  if (HRESULT result = client.GetMixFormat(&format); FAILED(result)) return com_failure(result);
  if (format == nullptr) return com_failure(E_POINTER);
  MixFormat mix;
  mix.format.reset(format);
  return mix;
}

Result<ComPointer<IAudioClient>> audio_client(IMMDevice& device) {
  ComPointer<IAudioClient> client;
  if (Status got = com_check(device.Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void()), client);
      !got)
    return std::move(got).take_error();
  return client;
}

bool is_float32(const WAVEFORMATEX& format) {
  if (format.wBitsPerSample != 32) return false;
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  return format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22 &&
         reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

WAVEFORMATEXTENSIBLE float32_format(const InputConfig& config) {
  WAVEFORMATEXTENSIBLE wanted{};
  wanted.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  wanted.Format.nChannels = config.channels;
  wanted.Format.nSamplesPerSec = config.sample_rate;
  wanted.Format.wBitsPerSample = 32;
  wanted.Format.nBlockAlign = static_cast<WORD>(config.channels * sizeof(float));
  wanted.Format.nAvgBytesPerSec = config.sample_rate * wanted.Format.nBlockAlign;
  wanted.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  wanted.Samples.wValidBitsPerSample = 32;
  wanted.dwChannelMask = config.channels == 1 ? KSAUDIO_SPEAKER_MONO : config.channels == 2 ? KSAUDIO_SPEAKER_STEREO : 0;
  wanted.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return wanted;
}

class WasapiStream final : public InputStream {
 public:
  WasapiStream(std::wstring endpoint, InputConfig config, InputDataCallback on_data, StreamErrorCallback on_error)
      : endpoint_(std::move(endpoint)), config_(config), on_data_(std::move(on_data)), on_error_(std::move(on_error)),
        wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)), wake_error_(wake_ ? 0 : ::GetLastError()) {}

  ~WasapiStream() override {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      ::SetEvent(wake_);
      thread_.join();
    }
    if (wake_) ::CloseHandle(wake_);
    // on_data_ and on_error_ are released after this, with the members.
  }

  // Opens the client on the stream's thread; its outcome is the build's.
  Status open() {
    if (!wake_) return err(platform::win32::system_error_text_of(wake_error_));
    thread_ = std::thread([this] { run(); });
    return wait_for_answer();
  }

  Status play() override {
    {
      std::lock_guard lock(mutex_);
      play_requested_ = true;
      answer_.reset();
    }
    ::SetEvent(wake_);
    return wait_for_answer();
  }

 private:
  Status wait_for_answer() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return answer_.has_value(); });
    return *answer_;
  }

  void answer(Status outcome) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(outcome);
    answered_.notify_all();
  }

  void run() {
    ComApartment apartment(ComCalls{}, COINIT_MULTITHREADED);
    Status opened = open_client();
    const bool serving = opened.ok();
    answer(std::move(opened));
    if (serving) serve();
    // Every interface goes before the apartment does.
    capture_.reset();
    client_.reset();
  }

  Status open_client() {
    auto device = open_endpoint(endpoint_);
    if (!device) return std::move(device).take_error();
    auto client = audio_client(*device->get());
    if (!client) return std::move(client).take_error();
    client_ = std::move(*client);
    auto mix = mix_format(*client_.get());
    if (!mix) return std::move(mix).take_error();

    const WAVEFORMATEX& offered = *mix->format;
    WAVEFORMATEXTENSIBLE wanted = float32_format(config_);
    const WAVEFORMATEX* format = &wanted.Format;
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (is_float32(offered) && offered.nChannels == config_.channels && offered.nSamplesPerSec == config_.sample_rate)
      format = &offered;
    else
      flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    // Buffer duration and period 0: the engine's defaults.
    if (HRESULT result = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 0, 0, format, nullptr); FAILED(result))
      return com_failure(result);
    if (HRESULT result = client_->SetEventHandle(wake_); FAILED(result)) return com_failure(result);
    if (Status got = com_check(client_->GetService(__uuidof(IAudioCaptureClient), capture_.put_void()), capture_); !got)
      return got;
    return {};
  }

  // Until the stream is closed: starts the client when asked, then delivers its packets.
  void serve() {
    bool playing = false;
    bool failed = false;
    for (;;) {
      ::WaitForSingleObject(wake_, playing && !failed ? kLivenessCheckMs : INFINITE);
      bool start = false;
      {
        std::lock_guard lock(mutex_);
        if (closing_) break;
        start = std::exchange(play_requested_, false);
      }
      if (start) {
        HRESULT result = playing ? S_OK : client_->Start();
        playing = playing || SUCCEEDED(result);
        answer(SUCCEEDED(result) ? Status{} : Status(com_failure(result)));
      }
      if (!playing || failed) continue;
      if (HRESULT result = deliver(); FAILED(result)) {
        failed = true;
        on_error_(platform::win32::system_error_text_of(static_cast<std::uint32_t>(result)));
      }
    }
    if (playing) client_->Stop();
  }

  // Every packet the client holds, then whether the endpoint is still there: under some
  // systems only the padding query, not the packet calls, reports a removed endpoint.
  HRESULT deliver() {
    const std::size_t channels = config_.channels;
    for (;;) {
      UINT32 next = 0;
      if (HRESULT result = capture_->GetNextPacketSize(&next); FAILED(result)) return result;
      if (next == 0) break;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      if (HRESULT result = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr); FAILED(result)) return result;
      if (frames != 0) {
        // The client's buffer is handed back before the callback runs; a silent packet's
        // bytes are not to be read.
        block_.resize(frames * channels);
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT)
          std::fill(block_.begin(), block_.end(), 0.0f);
        else
          std::memcpy(block_.data(), data, block_.size() * sizeof(float));
      }
      if (HRESULT result = capture_->ReleaseBuffer(frames); FAILED(result)) return result;
      if (frames != 0) on_data_(std::span<const float>(block_));
    }
    UINT32 padding = 0;
    return client_->GetCurrentPadding(&padding);
  }

  const std::wstring endpoint_;
  const InputConfig config_;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
  HANDLE wake_;
  DWORD wake_error_;

  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<Status> answer_;
  bool play_requested_ = false;
  bool closing_ = false;
  std::thread thread_;

  // The stream thread's alone.
  ComPointer<IAudioClient> client_;
  ComPointer<IAudioCaptureClient> capture_;
  std::vector<float> block_;
};

class WasapiDevice final : public InputDevice {
 public:
  explicit WasapiDevice(std::wstring endpoint) : endpoint_(std::move(endpoint)) {}

  Result<std::string> name() const override {
    ComApartment apartment(ComCalls{});
    auto device = open_endpoint(endpoint_);
    if (!device) return std::move(device).take_error();
    ComPointer<IPropertyStore> properties;
    if (Status got = com_check((*device)->OpenPropertyStore(STGM_READ, properties.put()), properties); !got)
      return std::move(got).take_error();
    PROPVARIANT value;
    ::PropVariantInit(&value);
    if (HRESULT result = properties->GetValue(PKEY_Device_FriendlyName, &value); FAILED(result))
      return com_failure(result);
    Result<std::string> name = value.vt == VT_LPWSTR && value.pwszVal != nullptr
                                   ? Result<std::string>(utf8(value.pwszVal))
                                   : Result<std::string>(com_failure(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
    ::PropVariantClear(&value);
    return name;
  }

  // The mix format's rate, and at most two of its channels, as a microphone delivers them.
  Result<InputConfig> default_input_config() const override {
    ComApartment apartment(ComCalls{});
    auto device = open_endpoint(endpoint_);
    if (!device) return std::move(device).take_error();
    auto client = audio_client(*device->get());
    if (!client) return std::move(client).take_error();
    auto mix = mix_format(*client->get());
    if (!mix) return std::move(mix).take_error();
    const WAVEFORMATEX& format = *mix->format;
    if (format.nChannels == 0 || format.nSamplesPerSec == 0) return com_failure(AUDCLNT_E_UNSUPPORTED_FORMAT);
    return InputConfig{static_cast<std::uint16_t>(std::min<WORD>(format.nChannels, 2)),
                       static_cast<std::uint32_t>(format.nSamplesPerSec)};
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, InputDataCallback on_data,
                                                          StreamErrorCallback on_error) const override {
    if (config.channels == 0 || config.sample_rate == 0) return com_failure(AUDCLNT_E_UNSUPPORTED_FORMAT);
    auto stream = std::make_unique<WasapiStream>(endpoint_, config, std::move(on_data), std::move(on_error));
    if (Status opened = stream->open(); !opened) return std::move(opened).take_error();
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  std::wstring endpoint_;
};

class WasapiInput final : public AudioInput {
 public:
  std::optional<DeviceHandle> default_input_device() override {
    ComApartment apartment(ComCalls{});
    auto devices = device_enumerator();
    if (!devices) return std::nullopt;
    ComPointer<IMMDevice> device;
    if (!com_check((*devices)->GetDefaultAudioEndpoint(eCapture, eConsole, device.put()), device)) return std::nullopt;
    auto id = endpoint_id(*device.get());
    if (!id) return std::nullopt;
    return std::make_shared<WasapiDevice>(std::move(*id));
  }

  Result<std::vector<DeviceHandle>> input_devices() override {
    ComApartment apartment(ComCalls{});
    auto devices = device_enumerator();
    if (!devices) return std::move(devices).take_error();
    ComPointer<IMMDeviceCollection> collection;
    if (Status got = com_check((*devices)->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put()), collection);
        !got)
      return std::move(got).take_error();
    UINT count = 0;
    if (HRESULT result = collection->GetCount(&count); FAILED(result)) return com_failure(result);
    std::vector<DeviceHandle> handles;
    for (UINT index = 0; index < count; ++index) {
      ComPointer<IMMDevice> device;
      if (Status got = com_check(collection->Item(index, device.put()), device); !got) return std::move(got).take_error();
      auto id = endpoint_id(*device.get());
      if (!id) return std::move(id).take_error();
      handles.push_back(std::make_shared<WasapiDevice>(std::move(*id)));
    }
    return handles;
  }
};

}  // namespace

std::shared_ptr<AudioInput> system_audio_input() {
  static const std::shared_ptr<AudioInput> input = std::make_shared<WasapiInput>();
  return input;
}

}  // namespace quillo::audio
