// The system's text for a failed call: its own message without the line break it ends with,
// then the code as an HRESULT; the code alone where the system has no message for it.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/win32_error.h"

namespace quillo::platform::win32 {
namespace {

TEST(Win32ErrorText, IsTheSystemsMessageAndTheCode) {
  const struct {
    std::uint32_t code;
    const char* ending;
  } cases[] = {
      {ERROR_ACCESS_DENIED, ". (0x80070005)"},
      {ERROR_INVALID_WINDOW_HANDLE, ". (0x80070578)"},
      {ERROR_FILE_NOT_FOUND, ". (0x80070002)"},
      {0x80004001u, ". (0x80004001)"},  // already an HRESULT: not converted again
  };
  for (const auto& c : cases) {
    std::string text = system_error_text_of(c.code);
    EXPECT_TRUE(text.ends_with(c.ending)) << text;
    EXPECT_GT(text.size(), std::string(c.ending).size() + 2) << text;  // a message before it
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
  EXPECT_EQ(system_error_text_of(0xFFFE), "0x8007FFFE");  // no message for the code
}

TEST(Win32ErrorText, OfTheLastErrorIsTheCallingThreadsCode) {
  ::SetLastError(ERROR_PATH_NOT_FOUND);
  std::string text = last_error_text();
  EXPECT_EQ(text, system_error_text_of(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(text.ends_with("(0x80070003)")) << text;
}

}  // namespace
}  // namespace quillo::platform::win32
