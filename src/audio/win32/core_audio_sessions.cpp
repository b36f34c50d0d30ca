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

namespace quillo::audio {
namespace {

class CoreAudioSession final : public AudioSession {
 public:
  explicit CoreAudioSession(ComPointer<IAudioSessionControl2> control) : control_(std::move(control)) {}

  Result<std::uint32_t> process_id() override {
    DWORD id = 0;
    // A session of several processes answers with a success code and the first one's id.
    if (HRESULT result = control_->GetProcessId(&id); FAILED(result)) return com_failure(result);
    return static_cast<std::uint32_t>(id);
  }

  Result<std::string> session_id() override {
    LPWSTR id = nullptr;
    if (HRESULT result = control_->GetSessionInstanceIdentifier(&id); FAILED(result)) return com_failure(result);
    if (id == nullptr) return com_failure(E_POINTER);
    std::string text = platform::to_utf8(reinterpret_cast<const char16_t*>(id));
    ::CoTaskMemFree(id);
    return text;
  }

  Result<bool> muted() override {
    auto volume = simple_volume();
    if (!volume) return std::move(volume).take_error();
    BOOL mute = FALSE;
    if (HRESULT result = (*volume)->GetMute(&mute); FAILED(result)) return com_failure(result);
    return mute != FALSE;
  }

  Status set_muted(bool muted) override {
    auto volume = simple_volume();
    if (!volume) return std::move(volume).take_error();
    if (HRESULT result = (*volume)->SetMute(muted ? TRUE : FALSE, nullptr); FAILED(result)) return com_failure(result);
    return {};
  }

 private:
  Result<ComPointer<ISimpleAudioVolume>> simple_volume() {
    ComPointer<ISimpleAudioVolume> volume;
    if (Status got = com_check(control_->QueryInterface(__uuidof(ISimpleAudioVolume), volume.put_void()), volume); !got)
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
    if (HRESULT result = sessions->GetCount(&count); FAILED(result)) return com_failure(result);
    return static_cast<std::size_t>(count < 0 ? 0 : count);
  }

  Result<std::unique_ptr<AudioSession>> session(std::size_t index) override {
    ComPointer<IAudioSessionControl> control;
    if (Status got = com_check(sessions->GetSession(static_cast<int>(index), control.put()), control); !got)
      return std::move(got).take_error();
    ComPointer<IAudioSessionControl2> extended;
    if (Status got = com_check(control->QueryInterface(__uuidof(IAudioSessionControl2), extended.put_void()), extended); !got)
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
    if (Status got = com_check(calls_.create_instance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                                  __uuidof(IMMDeviceEnumerator), devices.put_void()),
                           devices);
        !got)
      return std::move(got).take_error();
    ComPointer<IMMDevice> device;
    if (Status got = com_check(devices->GetDefaultAudioEndpoint(eRender, eMultimedia, device.put()), device); !got)
      return std::move(got).take_error();
    ComPointer<IAudioSessionManager2> manager;
    if (Status got = com_check(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, manager.put_void()),
                           manager);
        !got)
      return std::move(got).take_error();
    if (Status got = com_check(manager->GetSessionEnumerator(list->sessions.put()), list->sessions); !got)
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
