#!/usr/bin/env bash
# Run-time service addresses: an accepted loopback override is announced on standard error and
# the program runs with it; an http:// override off loopback is refused and the default stays.
# (A page's fetch to an overridden address, through the served policy, is checked in a real
# WebKitGTK page by tests/bridge/service_addresses_webview_test.cpp.)
source "$(dirname "$0")/../lib.sh"

port=$(free_port)
start_quillo QUILLO_GROQ_BASE_URL="http://127.0.0.1:$port/"
check "standard error names the service and its loopback address" \
  grep -qxF "[services] groq uses http://127.0.0.1:$port (from QUILLO_GROQ_BASE_URL)" "$work/quillo.err"
check "only the overridden service is announced" test "$(count_matches "$work/quillo.err" '^\[services\]')" -eq 1
check "the program runs with the override" alive
stop_quillo

: >"$work/quillo.err"
start_quillo QUILLO_GROQ_BASE_URL=http://example.com QUILLO_VIDEO_BASE_URL=https://video.test
check "an http:// override off loopback is refused with its reason, the default kept" \
  grep -qxF "[services] QUILLO_GROQ_BASE_URL is refused: an http:// address must be on 127.0.0.1, localhost or [::1]; groq keeps https://api.groq.com" "$work/quillo.err"
check "an https:// override of another service is accepted" \
  grep -qxF "[services] video uses https://video.test (from QUILLO_VIDEO_BASE_URL)" "$work/quillo.err"
check "the program runs after a refused override" alive
stop_quillo

finish
