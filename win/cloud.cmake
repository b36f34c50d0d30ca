# The cloud requests over WinHTTP: the same request code as on Linux, with the client's WinHTTP
# backend, and the service addresses' overrides read as on Linux. Included by CMakeLists.txt.
set(QUILLO_SUPPORT_TO_EMAIL_DEFAULT "support@quillo.app" CACHE STRING
    "Recipient of support e-mails when neither QUILLO_SUPPORT_TO_EMAIL nor SUPPORT_TO_EMAIL is set")
set(QUILLO_SUPPORT_FROM_EMAIL_DEFAULT "support@quillo.app" CACHE STRING
    "Sender address of support e-mails when neither QUILLO_RESEND_FROM_EMAIL nor RESEND_FROM_EMAIL is set")
set(QUILLO_POLICY_HOST "quillo.app" CACHE STRING "Host name of the maker's web host that serves the remote policy document")
configure_file(${QUILLO_SRC}/cloud/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/cloud/build_settings.h @ONLY)

add_library(quillo_win_service_addresses STATIC ${QUILLO_SRC}/context/services.cpp)
# The overrides' reading is the framework's (quillo_win_framework, CMakeLists.txt).
target_link_libraries(quillo_win_service_addresses PUBLIC quillo_win_framework)
set_source_files_properties(${QUILLO_SRC}/context/services.cpp PROPERTIES
  COMPILE_DEFINITIONS "QUILLO_POLICY_HOST=\"${QUILLO_POLICY_HOST}\"")

add_library(quillo_win_cloud STATIC
  ${QUILLO_SRC}/cloud/cloud_commands.cpp
  ${QUILLO_SRC}/cloud/gemini.cpp
  ${QUILLO_SRC}/cloud/http_client.cpp
  ${QUILLO_SRC}/cloud/http_client_winhttp.cpp
  ${QUILLO_SRC}/cloud/remote_control.cpp
  ${QUILLO_SRC}/cloud/support_email.cpp)
target_include_directories(quillo_win_cloud PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(quillo_win_cloud PUBLIC quillo_win_commands quillo_win_service_addresses quillo_win_text
  quillo_win_system winhttp)

quillo_win_test(cloud_tests SOURCES
  ${QUILLO_ROOT}/tests/cloud/loopback_server.cpp
  ${QUILLO_ROOT}/tests/cloud/http_client_test.cpp
  ${QUILLO_ROOT}/tests/framework/service_addresses_test.cpp
  ${QUILLO_ROOT}/tests/platform_win32/http_tls_test.cpp
  LIBS quillo_win_cloud ws2_32 crypt32)
