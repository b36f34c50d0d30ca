#include "framework/win32/com.h"

#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {

std::string take_co_text(LPWSTR text) {
  if (!text) return {};
  std::string taken = narrow(text);
  CoTaskMemFree(text);
  return taken;
}

}  // namespace quillo::framework::win32
