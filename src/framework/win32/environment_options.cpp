/*
 * Works out which custom URL schemes a list of origins needs and builds the COM options object
 * that registers them with a WebView2 environment. custom_schemes groups the origins by scheme;
 * environment_options turns the groups into registration objects and stores them in one options
 * object. The runtime reads both kinds of object back through their getters. Text is kept narrow
 * inside and converted at the COM boundary.
 */
#include "framework/win32/environment_options.h"

#include <algorithm>
#include <optional>

#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {

namespace {

// A text property as the SDK's own options keep it: null until set.
class TextProperty {
 public:
  explicit TextProperty(std::optional<std::string> value = std::nullopt) : value_(std::move(value)) {}
  // An unset value is a success with a null text, so null alone does not mean failure: the result
  // is E_OUTOFMEMORY when a value is held and co_text gave nothing for it.
  HRESULT get(LPWSTR* out) const {
    if (!out) return E_POINTER;
    *out = value_ ? co_text(*value_) : nullptr;
    return value_ && !*out ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT put(LPCWSTR value) {
    if (value) value_ = narrow(value);
    else value_.reset();
    return S_OK;
  }

 private:
  std::optional<std::string> value_;
};

HRESULT get_flag(BOOL value, BOOL* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::string name)
      : ComObject({IID_ICoreWebView2CustomSchemeRegistration}), name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* out) override {
    if (!out) return E_POINTER;
    *out = co_text(name_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* out) override { return get_flag(secure_, out); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    secure_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* out) override { return get_flag(authority_, out); }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    authority_ = value;
    return S_OK;
  }
  // The array and each text are the caller's to free with CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    // Past the null check, both outputs are cleared before anything else can fail, so on an empty
    // list or a failed allocation the caller sees zero and null and has nothing to free.
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < origins_.size(); ++i) {
      list[i] = co_text(origins_[i]);
      // A failed text undoes the ones before it: if the third of four fails, i is 2, so list[1]
      // and list[0] are freed, then the array. The outputs are not filled yet, so no half-built
      // list gets out.
      if (list[i]) continue;
      while (i > 0) CoTaskMemFree(list[--i]);
      CoTaskMemFree(list);
      return E_OUTOFMEMORY;
    }
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    // Null is accepted with a count of 0, which empties the list. Otherwise the new origins
    // replace the old ones rather than adding to them.
    if (count && !origins) return E_POINTER;
    origins_.clear();
    for (UINT32 i = 0; i < count; ++i) origins_.push_back(narrow(origins[i]));
    return S_OK;
  }

 private:
  std::string name_;
  BOOL secure_ = FALSE;
  BOOL authority_ = FALSE;
  std::vector<std::string> origins_;
};

// Both interfaces on one object, so the runtime finds the schemes through either.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions>, public ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions() : ComObject({IID_ICoreWebView2EnvironmentOptions}) {}
  // Both bases bring their own IUnknown part, so the ICoreWebView2EnvironmentOptions4 pointer
  // differs from the object's first one. The cast picks the right part; storing plain this in the
  // void pointer would give the caller the wrong method table. Other ids, and a null out, go to
  // the base.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out || !IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) return ComObject::QueryInterface(riid, out);
    *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    AddRef();
    return S_OK;
  }
  // These override AddRef and Release for both interfaces at once, so references taken through
  // either one count on the same object.
  ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return arguments_.get(value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return arguments_.put(value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return language_.get(value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return language_.put(value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return target_.get(value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return target_.put(value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    return get_flag(single_sign_on_, allow);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

  // The array is the caller's to free with CoTaskMemFree, with a reference of its own to each.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    if (schemes_.empty()) return S_OK;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!list) return E_OUTOFMEMORY;
    // The list carries one added reference for each entry, so the caller's Release calls leave
    // schemes_ holding its own.
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].get();
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                         ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count && !registrations) return E_POINTER;
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i) schemes_.emplace_back(registrations[i]);
    return S_OK;
  }

 private:
  TextProperty arguments_, language_;
  // The runtime this build is made for, as the SDK's own options ask by default.
  TextProperty target_{QUILLO_WEBVIEW2_TARGET_VERSION};
  BOOL single_sign_on_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

std::vector<CustomScheme> custom_schemes(const std::vector<std::string>& origins) {
  std::vector<CustomScheme> schemes;
  for (const std::string& origin : origins) {
    std::size_t end = origin.find("://");
    if (end == std::string::npos) continue;
    std::string name = origin.substr(0, end);
    if (name == "http" || name == "https") continue;
    auto found = std::find_if(schemes.begin(), schemes.end(), [&](const CustomScheme& s) { return s.name == name; });
    if (found == schemes.end()) schemes.push_back({name, {origin}});
    else if (std::find(found->allowed_origins.begin(), found->allowed_origins.end(), origin) == found->allowed_origins.end())
      found->allowed_origins.push_back(origin);
  }
  return schemes;
}

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const std::vector<CustomScheme>& schemes) {
  // Kept as the concrete type because SetCustomSchemeRegistrations belongs to the second
  // interface, not to the one returned at the end.
  auto options = ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions());
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> made;
  for (const CustomScheme& scheme : schemes) {
    auto registration = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration(scheme.name));
    registration->put_TreatAsSecure(TRUE);
    registration->put_HasAuthorityComponent(TRUE);
    std::vector<std::wstring> texts;
    for (const std::string& origin : scheme.allowed_origins) texts.push_back(wide(origin));
    // Filled in a second loop, once texts has stopped growing: a push_back that reallocates moves
    // the strings, and pointers taken earlier to short texts kept inside the string object would
    // dangle.
    std::vector<LPCWSTR> origins;
    for (const std::wstring& text : texts) origins.push_back(text.c_str());
    registration->SetAllowedOrigins(static_cast<UINT32>(origins.size()), origins.data());
    made.push_back(std::move(registration));
  }
  // The setter takes an array of plain pointers, so made keeps the registrations alive while list
  // is read.
  std::vector<ICoreWebView2CustomSchemeRegistration*> list;
  for (const auto& registration : made) list.push_back(registration.get());
  options->SetCustomSchemeRegistrations(static_cast<UINT32>(list.size()), list.data());
  return options.query<ICoreWebView2EnvironmentOptions>(IID_ICoreWebView2EnvironmentOptions);
}

}  // namespace quillo::framework::win32
