// The audio sessions of the default playback device through Windows Core Audio: COM on the
// calling thread (single-threaded apartment) for the life of one walk, the device enumerator,
// the default render endpoint of the multimedia role, its session manager and enumerator, and
// per session its extended control and simple volume. Every failed call, and a call that
// succeeds without giving its interface, fails with the system's text for its code.
#include "audio/win32/core_audio_sessions.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"

namespace quillo::audio {
namespace {

template <typename T>
class ComPointer {
 public:
  ComPointer() = default;
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ComPointer(ComPointer&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  ~ComPointer() {
    if (pointer_) pointer_->Release();
  }
  T** put() { return &pointer_; }
  void** put_void() { return reinterpret_cast<void**>(&pointer_); }
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

Error failed(HRESULT result) { return err(platform::win32::system_error_text_of(static_cast<std::uint32_t>(result))); }

// The call's own failure, or E_POINTER for a success that gave no interface.
template <typename T>
Status check(HRESULT result, const ComPointer<T>& out) {
  if (FAILED(result)) return failed(result);
  if (out.get() == nullptr) return failed(E_POINTER);
  return {};
}

// COM for the walk's thread; a thread that had it already counts as initialised.
class ComApartment {
 public:
  explicit ComApartment(const ComCalls& calls)
      : uninitialize_(calls.uninitialize),
        initialised_(SUCCEEDED(calls.initialize(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialised_) uninitialize_();
  }

 private:
  decltype(&::CoUninitialize) uninitialize_;
  bool initialised_;
};

class CoreAudioSession final : public AudioSession {
 public:
  explicit CoreAudioSession(ComPointer<IAudioSessionControl2> control) : control_(std::move(control)) {}

  Result<std::uint32_t> process_id() override {
    DWORD id = 0;
    // A session of several processes answers with a success code and the first one's id.
    if (HRESULT result = control_->GetProcessId(&id); FAILED(result)) return failed(result);
    return static_cast<std::uint32_t>(id);
  }

  Result<std::string> session_id() override {
    LPWSTR id = nullptr;
    if (HRESULT result = control_->GetSessionInstanceIdentifier(&id); FAILED(result)) return failed(result);
    if (id == nullptr) return failed(E_POINTER);
    std::string text = platform::to_utf8(reinterpret_cast<const char16_t*>(id));
    ::CoTaskMemFree(id);
    return text;
  }

  Result<bool> muted() override {
    auto volume = simple_volume();
    if (!volume) return std::move(volume).take_error();
    BOOL mute = FALSE;
    if (HRESULT result = (*volume)->GetMute(&mute); FAILED(result)) return failed(result);
    return mute != FALSE;
  }

  Status set_muted(bool muted) override {
    auto volume = simple_volume();
    if (!volume) return std::move(volume).take_error();
    if (HRESULT result = (*volume)->SetMute(muted ? TRUE : FALSE, nullptr); FAILED(result)) return failed(result);
    return {};
  }

 private:
  Result<ComPointer<ISimpleAudioVolume>> simple_volume() {
    ComPointer<ISimpleAudioVolume> volume;
    if (Status got = check(control_->QueryInterface(__uuidof(ISimpleAudioVolume), volume.put_void()), volume); !got)
      return std::move(got).take_error();
    return volume;
  }

  ComPointer<IAudioSessionControl2> control_;
};

class CoreAudioSessionList final : public AudioSessionList {
 public:
  explicit CoreAudioSessionList(const ComCalls& calls) : apartment(calls) {}

  // COM stays initialised until the list is gone: the enumerator, declared after it, is
  // released first.
  ComApartment apartment;
  ComPointer<IAudioSessionEnumerator> sessions;

  Result<std::size_t> count() override {
    int count = 0;
    if (HRESULT result = sessions->GetCount(&count); FAILED(result)) return failed(result);
    return static_cast<std::size_t>(count < 0 ? 0 : count);
  }

  Result<std::unique_ptr<AudioSession>> session(std::size_t index) override {
    ComPointer<IAudioSessionControl> control;
    if (Status got = check(sessions->GetSession(static_cast<int>(index), control.put()), control); !got)
      return std::move(got).take_error();
    ComPointer<IAudioSessionControl2> extended;
    if (Status got = check(control->QueryInterface(__uuidof(IAudioSessionControl2), extended.put_void()), extended); !got)
      return std::move(got).take_error();
    return std::unique_ptr<AudioSession>(std::make_unique<CoreAudioSession>(std::move(extended)));
  }
};

class CoreAudioSessionManager final : public AudioSessionManager {
 public:
  explicit CoreAudioSessionManager(const ComCalls& calls) : calls_(calls) {}

  Result<std::unique_ptr<AudioSessionList>> open_sessions() override {
    auto list = std::make_unique<CoreAudioSessionList>(calls_);
    ComPointer<IMMDeviceEnumerator> devices;
    if (Status got = check(calls_.create_instance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                                  __uuidof(IMMDeviceEnumerator), devices.put_void()),
                           devices);
        !got)
      return std::move(got).take_error();
    ComPointer<IMMDevice> device;
    if (Status got = check(devices->GetDefaultAudioEndpoint(eRender, eMultimedia, device.put()), device); !got)
      return std::move(got).take_error();
    ComPointer<IAudioSessionManager2> manager;
    if (Status got = check(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, manager.put_void()),
                           manager);
        !got)
      return std::move(got).take_error();
    if (Status got = check(manager->GetSessionEnumerator(list->sessions.put()), list->sessions); !got)
      return std::move(got).take_error();
    return std::unique_ptr<AudioSessionList>(std::move(list));
  }

 private:
  ComCalls calls_;
};

}  // namespace

std::shared_ptr<AudioSessionManager> core_audio_sessions(const ComCalls& calls) {
  return std::make_shared<CoreAudioSessionManager>(calls);
}

std::shared_ptr<AudioSessionManager> system_audio_sessions() { return core_audio_sessions(ComCalls{}); }

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace quillo::audio
