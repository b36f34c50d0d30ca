#include "cloud/http_client.h"

#include <gtest/gtest.h>

namespace quillo::cloud::http {
namespace {

TEST(HttpStatus, WritesTheCodeWithItsStandardReasonPhrase) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(400), "400 Bad Request");
  EXPECT_EQ(status_text(422), "422 Unprocessable Entity");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(HttpStatus, SuccessIsExactlyTwoHundredToTwoNinetyNine) {
  EXPECT_FALSE(is_success(199));
  EXPECT_TRUE(is_success(200));
  EXPECT_TRUE(is_success(299));
  EXPECT_FALSE(is_success(304));
}

}  // namespace
}  // namespace quillo::cloud::http
