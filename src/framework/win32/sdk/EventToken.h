// WebView2.h includes the Windows SDK's EventToken.h, which mingw-w64 does not have: the one
// type it needs, as Windows documents it (a 64-bit value naming one handler registration).
#pragma once

typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
