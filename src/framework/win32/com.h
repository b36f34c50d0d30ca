// The little of COM the WebView2 glue needs: an owning interface pointer, and event and
// completion handlers made from C++ callables.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/win32/webview2_sdk.h"

namespace quillo::framework::win32 {

// Holds one reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference of its own.
  explicit ComPtr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() {
    if (object_) object_->Release();
  }
  // Adopts a reference the caller already holds (an out-parameter's).
  static ComPtr adopt(T* object) {
    ComPtr p;
    p.object_ = object;
    return p;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For an out-parameter: releases what is held first.
  T** put() {
    *this = nullptr;
    return &object_;
  }
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    U* other = nullptr;
    if (!object_ || FAILED(object_->QueryInterface(iid, reinterpret_cast<void**>(&other)))) return {};
    return ComPtr<U>::adopt(other);
  }

 private:
  T* object_ = nullptr;
};

// IUnknown for an object of one interface, answering to IUnknown and each IID given (the
// interface's own and those of the bases it stands for).
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(std::initializer_list<IID> iids) : iids_(iids) {}
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID& iid : iids_) known = known || IsEqualIID(riid, iid);
    if (!known) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<IID> iids_;
  std::atomic<ULONG> refs_{1};
};

namespace detail {
template <class Interface, class Method>
class Handler;
template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public ComObject<Interface> {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> fn) : ComObject<Interface>({iid}), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
};
}  // namespace detail

// A handler object (any of WebView2's one-method Invoke interfaces) calling fn.
template <class Interface, class F>
ComPtr<Interface> make_handler(const IID& iid, F fn) {
  using H = detail::Handler<Interface, decltype(&Interface::Invoke)>;
  return ComPtr<Interface>::adopt(new H(iid, std::move(fn)));
}

// Takes a text WebView2 handed out (CoTaskMemAlloc'd) as UTF-8, and frees it; empty for null.
std::string take_co_text(LPWSTR text);
// A text to hand out to WebView2, which frees it (CoTaskMemAlloc'd UTF-16); null when out of memory.
LPWSTR co_text(std::string_view utf8);

}  // namespace quillo::framework::win32
