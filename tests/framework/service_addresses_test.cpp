// The run-time service addresses: which overrides are accepted, what start-up says about each,
// and the script that hands the effective ones to the pages.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "framework/service_addresses.h"

namespace quillo::framework {
namespace {

TEST(ParseServiceOverride, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* value;
    const char* address;  // accepted as this, or
    const char* refusal;  // refused with this
  };
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com", nullptr},
      {"https://api.example.com:8443/openai/", "https://api.example.com:8443/openai", nullptr},
      {"HTTPS://API.Example.com//", "https://api.example.com", nullptr},
      {"https://[2001:db8::1]:443", "https://[2001:db8::1]:443", nullptr},
      {"http://127.0.0.1", "http://127.0.0.1", nullptr},
      {"http://127.0.0.1:4321", "http://127.0.0.1:4321", nullptr},
      {"http://localhost:4321/v1", "http://localhost:4321/v1", nullptr},
      {"http://LocalHost", "http://localhost", nullptr},
      {"http://[::1]:9", "http://[::1]:9", nullptr},
      {"http://[::1]", "http://[::1]", nullptr},
      {"http://example.com", nullptr, "an http:// address must be on 127.0.0.1, localhost or [::1]"},
      {"http://192.168.1.5:4321", nullptr, "an http:// address must be on 127.0.0.1, localhost or [::1]"},
      {"http://127.0.0.1.example.com", nullptr, "an http:// address must be on 127.0.0.1, localhost or [::1]"},
      {"http://localhost.", nullptr, "its host is not a valid name or address"},
      {"ftp://127.0.0.1", nullptr, "it is not an https:// address"},
      {"api.groq.com", nullptr, "it is not an https:// address"},
      {"", nullptr, "it is not an https:// address"},
      {"https://", nullptr, "its host is not a valid name or address"},
      {"https://exa mple.com", nullptr, "its host is not a valid name or address"},
      {"https://[::1", nullptr, "its host is not a valid name or address"},
      {"https://api.example.com:", nullptr, "its port is not a number from 1 to 65535"},
      {"http://127.0.0.1:0", nullptr, "its port is not a number from 1 to 65535"},
      {"http://127.0.0.1:65536", nullptr, "its port is not a number from 1 to 65535"},
      {"http://127.0.0.1:80a", nullptr, "its port is not a number from 1 to 65535"},
      {"https://user:secret@api.example.com", nullptr, "it must not carry a user name or password"},
      {"https://api.example.com/v1?key=1", nullptr, "it must not carry a query or a fragment"},
      {"https://api.example.com#top", nullptr, "it must not carry a query or a fragment"},
      {"https://api.example.com/a b", nullptr, "its path holds characters an address cannot carry"},
      {"https://api.example.com/%zz", nullptr, "its path holds characters an address cannot carry"},
  };
  for (const Case& c : cases) {
    Result<std::string> parsed = parse_service_override(c.value);
    if (c.address) {
      ASSERT_TRUE(parsed) << c.value << ": " << parsed.error();
      EXPECT_EQ(*parsed, c.address) << c.value;
    } else {
      ASSERT_FALSE(parsed) << c.value << " was accepted as " << *parsed;
      EXPECT_EQ(parsed.error(), c.refusal) << c.value;
    }
  }
}

TEST(ServiceOrigin, IsSchemeHostAndPort) {
  EXPECT_EQ(service_origin("https://api.groq.com"), "https://api.groq.com");
  EXPECT_EQ(service_origin("http://localhost:4321/openai/v1"), "http://localhost:4321");
  EXPECT_EQ(service_origin("http://[::1]:9/x"), "http://[::1]:9");
}

const context::ServiceDefault kDefaults[] = {
    {"groq", "QUILLO_GROQ_BASE_URL", "https://api.groq.com"},
    {"video", "QUILLO_VIDEO_BASE_URL", "https://www.youtube-nocookie.com"},
};

struct Resolved {
  ServiceAddresses addresses;
  std::string lines;
};

Resolved resolve(std::map<std::string, std::string> environment) {
  std::ostringstream errors;
  ServiceAddresses addresses = resolve_service_addresses(kDefaults, [&](const char* name) -> const char* {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  }, errors);
  return {std::move(addresses), errors.str()};
}

TEST(ResolveServiceAddresses, OverridesAreAnnouncedRefusalsExplainedAndDefaultsStay) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* groq;
    const char* lines;
  };
  const Case cases[] = {
      {"no overrides: nothing changes and nothing is said", {}, "https://api.groq.com", ""},
      {"an empty variable counts as unset", {{"QUILLO_GROQ_BASE_URL", ""}}, "https://api.groq.com", ""},
      {"loopback http", {{"QUILLO_GROQ_BASE_URL", "http://127.0.0.1:4321/"}}, "http://127.0.0.1:4321",
       "[services] groq uses http://127.0.0.1:4321 (from QUILLO_GROQ_BASE_URL)\n"},
      {"other http is refused", {{"QUILLO_GROQ_BASE_URL", "http://example.com"}}, "https://api.groq.com",
       "[services] QUILLO_GROQ_BASE_URL is refused: an http:// address must be on 127.0.0.1, localhost or [::1]; "
       "groq keeps https://api.groq.com\n"},
      {"a refused address is not repeated (it may carry a secret)",
       {{"QUILLO_GROQ_BASE_URL", "https://me:pw@api.example.com"}}, "https://api.groq.com",
       "[services] QUILLO_GROQ_BASE_URL is refused: it must not carry a user name or password; groq keeps "
       "https://api.groq.com\n"},
      {"another service's variable leaves groq alone", {{"QUILLO_VIDEO_BASE_URL", "https://video.example"}},
       "https://api.groq.com", "[services] video uses https://video.example (from QUILLO_VIDEO_BASE_URL)\n"},
  };
  for (const Case& c : cases) {
    Resolved r = resolve(c.environment);
    EXPECT_EQ(r.addresses.address("groq"), c.groq) << c.name;
    EXPECT_EQ(r.addresses.services.at(0).overridden(), std::string(c.groq) != "https://api.groq.com") << c.name;
    EXPECT_EQ(r.lines, c.lines) << c.name;
  }
  EXPECT_EQ(resolve({}).addresses.address("unknown"), "");
}

TEST(ServiceAddressesScript, DefinesOneFrozenReadOnlyObject) {
  Resolved r = resolve({{"QUILLO_GROQ_BASE_URL", "http://localhost:4321"}});
  EXPECT_EQ(service_addresses_script(r.addresses),
            "Object.defineProperty(window, '__QUILLO_SERVICE_ADDRESSES__', { value: "
            "Object.freeze({\"groq\":\"http://localhost:4321\",\"video\":\"https://www.youtube-nocookie.com\"}), "
            "enumerable: false, configurable: false, writable: false });");
}

}  // namespace
}  // namespace quillo::framework
