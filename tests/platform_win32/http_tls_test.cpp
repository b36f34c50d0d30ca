// The WinHTTP client over TLS to the stand-in tests/cloud/tls_stand_in.mjs, which
// scripts/test-windows.sh starts and names in QUILLO_TLS_STAND_IN (its first output line). The
// test authority is added to this user's root store (in the run's own Wine prefix) before the
// first TLS request: Wine's chain engine reads the root store once per process. The client then
// accepts the authority's certificate for its name and refuses a self-issued one and one for
// another name.
#include <windows.h>
#include <wincrypt.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cloud/http_client.h"
#include "core/json.h"

namespace quillo::cloud::http {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kKey = "re_TlsKey-0123456789";

struct StandIn {
  int issued = 0;
  int self_issued = 0;
  std::string authority;
};

std::optional<StandIn> stand_in() {
  const char* line = std::getenv("QUILLO_TLS_STAND_IN");
  if (line == nullptr) return std::nullopt;
  const auto json = SortedJson::parse(line, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  return StandIn{json.value("issued", 0), json.value("selfIssued", 0), json.value("authority", "")};
}

// The authority's PEM file (a Unix path, seen through Wine's Z: drive) into the current user's
// root store.
bool trust_authority(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  std::ifstream in(path, std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  if (!::CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return false;
  std::vector<BYTE> der(size);
  if (!::CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) return false;
  HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (root == nullptr) return false;
  const bool added = ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(root, 0);
  return added;
}

Result<Response> post(const std::string& url) {
  Request request;
  request.url = url;
  request.headers.push_back({"Authorization", std::string("Bearer ") + kKey});
  request.secrets.push_back(kKey);
  set_json_body(request, SortedJson{{"b", 2}, {"a", "x"}});
  auto client = Client::create(std::chrono::seconds(20));
  if (!client) return std::move(client).take_error();
  return client->send(request, [](int) { return true; });
}

TEST(HttpClientTls, OnlyACertificateOfATrustedAuthorityForTheNameIsAccepted) {
  const auto server = stand_in();
  if (!server) GTEST_SKIP() << "QUILLO_TLS_STAND_IN is not set (scripts/test-windows.sh starts the stand-in)";
  const std::string issued = "https://localhost:" + std::to_string(server->issued);
  const std::string self_issued = "https://localhost:" + std::to_string(server->self_issued);
  const std::string other_name = "https://127.0.0.1:" + std::to_string(server->issued);

  ASSERT_TRUE(trust_authority(server->authority)) << "the test authority could not be added to the root store";
  auto response = post(issued + "/v1/emails?tag=" + percent_encode("a b"));
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("etag"), "\"tls-1\"");
  ASSERT_TRUE(response->body->ok()) << response->body->error();
  const auto seen = SortedJson::parse(response->body->value(), nullptr, false);
  ASSERT_TRUE(seen.is_object()) << response->body->value();
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["url"], "/v1/emails?tag=a%20b");
  EXPECT_EQ(seen["headers"]["authorization"], std::string("Bearer ") + kKey);
  EXPECT_EQ(seen["headers"]["content-type"], "application/json");
  EXPECT_EQ(seen["body"], R"({"a":"x","b":2})");

  struct Case {
    const char* name;
    std::string url;
  };
  const Case refused[] = {{"self-issued, an authority nobody trusts", self_issued + "/v1/emails"},
                          {"the trusted authority's certificate for another name", other_name + "/v1/emails"}};
  for (const auto& c : refused) {
    auto failed = post(c.url);
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_FALSE(failed.error().empty()) << c.name;
    EXPECT_THAT(failed.error(), Not(HasSubstr(kKey))) << c.name;
    EXPECT_THAT(failed.error(), Not(HasSubstr("localhost"))) << c.name;
    EXPECT_THAT(failed.error(), Not(HasSubstr("127.0.0.1"))) << c.name;
  }
}

}  // namespace
}  // namespace quillo::cloud::http
