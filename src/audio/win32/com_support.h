// What the Core Audio backends share: the COM calls they start from (the system's unless a test
// hands in its own), an owning interface pointer, the text of a failed call, and COM for the
// calling thread for the life of one piece of work.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "core/result.h"
#include "platform/win32/win32_error.h"

namespace quillo::audio {

struct ComCalls {
  decltype(&::CoInitializeEx) initialize = ::CoInitializeEx;
  decltype(&::CoUninitialize) uninitialize = ::CoUninitialize;
  decltype(&::CoCreateInstance) create_instance = ::CoCreateInstance;
};

template <typename T>
class ComPointer {
 public:
  ComPointer() = default;
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ComPointer(ComPointer&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  ComPointer& operator=(ComPointer&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = other.pointer_;
      other.pointer_ = nullptr;
    }
    return *this;
  }
  ~ComPointer() { reset(); }
  void reset() {
    if (pointer_) pointer_->Release();
    pointer_ = nullptr;
  }
  T** put() { return &pointer_; }
  void** put_void() { return reinterpret_cast<void**>(&pointer_); }
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

inline Error com_failure(HRESULT result) {
  return err(platform::win32::system_error_text_of(static_cast<std::uint32_t>(result)));
}

// The call's own failure, or E_POINTER for a success that gave no interface.
template <typename T>
Status com_check(HRESULT result, const ComPointer<T>& out) {
  if (FAILED(result)) return com_failure(result);
  if (out.get() == nullptr) return com_failure(E_POINTER);
  return {};
}

// COM for the calling thread; a thread that had it already, in either model, counts as
// initialised and keeps its own.
class ComApartment {
 public:
  explicit ComApartment(const ComCalls& calls, DWORD model = COINIT_APARTMENTTHREADED)
      : uninitialize_(calls.uninitialize), initialised_(SUCCEEDED(calls.initialize(nullptr, model))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialised_) uninitialize_();
  }

 private:
  decltype(&::CoUninitialize) uninitialize_;
  bool initialised_;
};

}  // namespace quillo::audio
