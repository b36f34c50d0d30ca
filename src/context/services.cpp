#include "context/services.h"

namespace quillo::context {

std::span<const ServiceDefault> builtin_service_defaults() {
  // The policy host is a setting of the build (QUILLO_POLICY_HOST), the one the pages' policy
  // and the page build are given too.
  static const ServiceDefault defaults[] = {
      {"groq", "QUILLO_GROQ_BASE_URL", "https://api.groq.com"},
      {"gemini", "QUILLO_GEMINI_BASE_URL", "https://generativelanguage.googleapis.com"},
      {"policy", "QUILLO_POLICY_BASE_URL", std::string("https://") + QUILLO_POLICY_HOST},
      {"analytics", "QUILLO_ANALYTICS_BASE_URL", "https://www.google-analytics.com"},
      {"email", "QUILLO_EMAIL_BASE_URL", "https://api.resend.com"},
      {"video", "QUILLO_VIDEO_BASE_URL", "https://www.youtube-nocookie.com"},
  };
  return defaults;
}

}  // namespace quillo::context
