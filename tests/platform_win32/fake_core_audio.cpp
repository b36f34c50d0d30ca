/*
 * Answers a walk over the playback sessions out of one file-wide state object. The creation call
 * makes a device enumerator, which leads through device, manager and session list to a session,
 * each made anew on request and handed over with one reference. These objects keep little of their
 * own: they read the sessions and the chosen failure from the shared state and write calls, mute
 * changes and reference counts back to it. A test resets the state, passes the COM calls to the
 * code it checks, then reads what was recorded.
 */
#include "tests/platform_win32/fake_core_audio.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <cwchar>

namespace quillo::audio::testing {
namespace {

// Its counters are plain integers without locking, so the graph is to be used from one thread at a
// time.
FakeCoreAudio fake;

// Each wide character is cut to one char, so instance ids should stay within ASCII for the
// recorded text to match them.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string context_name(DWORD context) {
  return context == CLSCTX_ALL ? "CLSCTX_ALL" : "context " + std::to_string(context);
}

// Whether this step is the one that fails; `result` is then what it answers.
bool fails(FakeStep step, HRESULT& result) {
  // `result` is left alone when another step is to fail, and the default None equals no step asked
  // about here. Callers that hand out an interface null their out pointer before asking, so a
  // success code set as the failure is returned together with a null interface.
  if (fake.failing_step != step) return false;
  result = fake.failure;
  return true;
}

// One COM object of the fake graph, counting the references it hands out.
template <class... Interfaces>
class Counted : public Interfaces... {
 public:
  // Counts the creator's own reference, the one `references_` starts with. A new object queried
  // once goes from 1 to 2, and two Release calls take it back to 0; the shared total moves by the
  // same steps.
  Counted() { ++fake.live_references; }
  virtual ~Counted() = default;

  ULONG STDMETHODCALLTYPE AddRef() override {
    ++fake.live_references;
    return static_cast<ULONG>(++references_);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    --fake.live_references;
    // The count is copied because `delete this` ends the life of `references_` before the return.
    // The virtual destructor lets that delete reach the derived class.
    long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  // Answers for the interfaces in `ids`, as `self`.
  HRESULT answer(REFIID asked, std::initializer_list<IID> ids, void* self, void** out) {
    *out = nullptr;
    // IUnknown is accepted without being listed in `ids`. Another unlisted interface leaves the
    // null set above in `out` and takes no reference.
    if (asked != __uuidof(IUnknown)) {
      bool known = false;
      for (const IID& id : ids) known = known || asked == id;
      if (!known) return E_NOINTERFACE;
    }
    *out = self;
    AddRef();
    return S_OK;
  }

 private:
  long references_ = 1;
};

class Session final : public Counted<IAudioSessionControl2, ISimpleAudioVolume> {
 public:
  explicit Session(std::size_t index) : index_(index) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
    // The two COM bases lie at different addresses and `answer` passes its void pointer on
    // unchanged, so the cast to the matching base must happen here. IUnknown falls to the branch
    // below and so gives the same pointer whichever base is asked, as COM's identity rule demands.
    if (asked == __uuidof(ISimpleAudioVolume))
      return answer(asked, {__uuidof(ISimpleAudioVolume)}, static_cast<ISimpleAudioVolume*>(this), out);
    return answer(asked, {__uuidof(IAudioSessionControl), __uuidof(IAudioSessionControl2)},
                  static_cast<IAudioSessionControl2*>(this), out);
  }

  // ---- IAudioSessionControl2
  HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR* id) override {
    // The caller owns the copy and frees it with CoTaskMemFree. The added 1 is for the terminator:
    // an id of 3 characters takes 4 wide characters, which is 8 bytes on Windows.
    const std::wstring& text = state().instance_id;
    *id = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(*id, text.c_str(), text.size() + 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* id) override {
    *id = state().process_id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDuckingPreference(WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(AudioSessionState*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }

  // ---- ISimpleAudioVolume
  HRESULT STDMETHODCALLTYPE GetMute(WINBOOL* muted) override {
    *muted = state().muted;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMute(const WINBOOL muted, LPCGUID context) override {
    HRESULT result = S_OK;
    // The count drops on each call, before the step is looked at. With `fail_after` at 2 and
    // SetMute chosen, the calls see 2, 1 and 0: two succeed and the third fails, as do later ones.
    // A failed change returns before it is recorded or stored.
    if (fake.fail_after-- <= 0 && fails(FakeStep::SetMute, result)) return result;
    fake.mute_changes.push_back(narrow(state().instance_id) + "=" + (muted ? "1" : "0") +
                                (context ? " with an event context" : ""));
    state().muted = muted;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolume(float, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMasterVolume(float*) override { return E_NOTIMPL; }

 private:
  // Looked up on each use, so a mute change outlives this object and shows in a second Session
  // made for the same index. The session list must not shrink while a Session is in use.
  FakeSession& state() { return fake.sessions[index_]; }
  std::size_t index_;
};

class SessionList final : public Counted<IAudioSessionEnumerator> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
    return answer(asked, {__uuidof(IAudioSessionEnumerator)}, this, out);
  }
  HRESULT STDMETHODCALLTYPE GetCount(int* count) override {
    *count = static_cast<int>(fake.sessions.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSession(int index, IAudioSessionControl** session) override {
    *session = nullptr;
    HRESULT result = S_OK;
    // Checked before the index, so with this step chosen the call fails for whichever session is
    // asked for.
    if (fails(FakeStep::Session, result)) return result;
    if (index < 0 || static_cast<std::size_t>(index) >= fake.sessions.size()) return E_INVALIDARG;
    *session = new Session(static_cast<std::size_t>(index));
    return S_OK;
  }
};

class Manager final : public Counted<IAudioSessionManager2> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
    return answer(asked, {__uuidof(IAudioSessionManager), __uuidof(IAudioSessionManager2)}, this, out);
  }
  HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** sessions) override {
    *sessions = nullptr;
    HRESULT result = S_OK;
    if (fails(FakeStep::SessionEnumerator, result)) return result;
    *sessions = new SessionList;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD, ISimpleAudioVolume**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterSessionNotification(IAudioSessionNotification*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR, IAudioVolumeDuckNotification*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification*) override { return E_NOTIMPL; }
};

class Device final : public Counted<IMMDevice> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
    return answer(asked, {__uuidof(IMMDevice)}, this, out);
  }
  HRESULT STDMETHODCALLTYPE Activate(REFIID asked, DWORD context, PROPVARIANT* parameters, void** out) override {
    // Recorded ahead of the failure check, so a refused activation still shows in `calls`. A
    // context other than CLSCTX_ALL appears as its number: CLSCTX_INPROC_SERVER, which is 1, gives
    // "context 1".
    fake.calls.push_back(std::string("Activate(") +
                         (asked == __uuidof(IAudioSessionManager2) ? "IAudioSessionManager2" : "another interface") +
                         ", " + context_name(context) + (parameters ? ", parameters)" : ", no parameters)"));
    *out = nullptr;
    HRESULT result = S_OK;
    if (fails(FakeStep::Activate, result)) return result;
    if (asked != __uuidof(IAudioSessionManager2)) return E_NOINTERFACE;
    *out = static_cast<IAudioSessionManager2*>(new Manager);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return E_NOTIMPL; }
};

class DeviceEnumerator final : public Counted<IMMDeviceEnumerator> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
    return answer(asked, {__uuidof(IMMDeviceEnumerator)}, this, out);
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override {
    fake.calls.push_back(std::string("GetDefaultAudioEndpoint(") + (flow == eRender ? "eRender" : "another flow") +
                         ", " + (role == eMultimedia ? "eMultimedia" : "another role") + ")");
    *device = nullptr;
    HRESULT result = S_OK;
    if (fails(FakeStep::DefaultEndpoint, result)) return result;
    *device = new Device;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
    return E_NOTIMPL;
  }
};

HRESULT WINAPI fake_initialize(LPVOID reserved, DWORD flags) {
  fake.calls.push_back(std::string("CoInitializeEx(") + (reserved ? "reserved, " : "") +
                       (flags == COINIT_APARTMENTTHREADED ? "apartment-threaded" : "flags " + std::to_string(flags)) +
                       ")");
  return fake.initialize_result;
}

void WINAPI fake_uninitialize() {
  fake.calls.push_back("CoUninitialize()");
  // Captures the count at this moment: 0 means the walk gave back its references before leaving
  // COM, a positive number how many it still held. Releases made afterwards change only
  // `live_references`.
  fake.live_at_uninitialize = fake.live_references;
}

HRESULT WINAPI fake_create_instance(REFCLSID type, LPUNKNOWN outer, DWORD context, REFIID asked, LPVOID* out) {
  fake.calls.push_back(std::string("CoCreateInstance(") +
                       (type == __uuidof(MMDeviceEnumerator) ? "MMDeviceEnumerator" : "another class") +
                       (outer ? ", an outer object, " : ", ") + context_name(context) + ", " +
                       (asked == __uuidof(IMMDeviceEnumerator) ? "IMMDeviceEnumerator" : "another interface") + ")");
  *out = nullptr;
  HRESULT result = S_OK;
  // The chosen failure wins over the class and interface check below, so a wrong class id gets
  // REGDB_E_CLASSNOTREG only when this step is not set to fail.
  if (fails(FakeStep::CreateEnumerator, result)) return result;
  if (type != __uuidof(MMDeviceEnumerator) || asked != __uuidof(IMMDeviceEnumerator)) return REGDB_E_CLASSNOTREG;
  *out = static_cast<IMMDeviceEnumerator*>(new DeviceEnumerator);
  return S_OK;
}

}  // namespace

FakeCoreAudio& fake_core_audio() { return fake; }

void reset_fake_core_audio(std::vector<FakeSession> sessions) {
  // This also sets the reference count back to 0, so objects of an earlier case must be released
  // first; a late Release would push the count to -1.
  fake = FakeCoreAudio{};
  fake.sessions = std::move(sessions);
}

ComCalls fake_com_calls() { return ComCalls{fake_initialize, fake_uninitialize, fake_create_instance}; }

}  // namespace quillo::audio::testing
