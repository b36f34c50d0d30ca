# The desktop program's subsystems and its start-up over the Windows backends: the same sources
# as the Linux build's libraries, each platform form replaced by its Windows file. Included by
# CMakeLists.txt once the WebView2 SDK is there.

# The access table the Linux build resolves from app/capabilities/default.json.
set(QUILLO_ACCESS_TABLE_SOURCE "" CACHE FILEPATH "The Linux build's src/access/builtin_access_table.cpp")
if(NOT EXISTS "${QUILLO_ACCESS_TABLE_SOURCE}")
  message(FATAL_ERROR "QUILLO_ACCESS_TABLE_SOURCE must name the Linux build's src/access/builtin_access_table.cpp")
endif()

add_library(quillo_win_version_info STATIC ${QUILLO_SRC}/core/version_info.cpp)

add_library(quillo_win_context STATIC ${QUILLO_SRC}/commands/core_commands.cpp
  ${QUILLO_SRC}/commands/accessibility_commands.cpp)
target_link_libraries(quillo_win_context PUBLIC quillo_win_commands quillo_win_builtin_config quillo_win_assets
  quillo_win_version_info quillo_win_framework)

add_library(quillo_win_access STATIC
  ${QUILLO_SRC}/access/access_check.cpp
  ${QUILLO_SRC}/access/bridge_access.cpp
  ${QUILLO_SRC}/access/capability.cpp
  ${QUILLO_ACCESS_TABLE_SOURCE})
target_link_libraries(quillo_win_access PUBLIC quillo_win_framework)

add_library(quillo_win_notes_desktop STATIC
  ${QUILLO_SRC}/notes_desktop/held_changes.cpp
  ${QUILLO_SRC}/notes_desktop/notes_desktop_commands.cpp
  ${QUILLO_SRC}/notes_desktop/notes_window.cpp)
target_link_libraries(quillo_win_notes_desktop PUBLIC quillo_win_notes_file quillo_win_framework quillo_win_commands)

add_library(quillo_win_mcp_commands STATIC
  ${QUILLO_SRC}/mcp_host/connection_info.cpp
  ${QUILLO_SRC}/mcp_host/path_text_win32.cpp
  ${QUILLO_SRC}/mcp_host/mcp_commands.cpp)
target_link_libraries(quillo_win_mcp_commands PUBLIC quillo_win_mcp_desktop quillo_win_notes_desktop quillo_win_commands
  quillo_win_core quillo_win_system)

add_library(quillo_win_audio_commands STATIC ${QUILLO_SRC}/audio/audio_commands.cpp)
target_link_libraries(quillo_win_audio_commands PUBLIC quillo_win_audio quillo_win_audio_sessions quillo_win_commands
  quillo_win_framework)

add_library(quillo_win_insertion_commands STATIC
  ${QUILLO_SRC}/insertion/terminal_input.cpp
  ${QUILLO_SRC}/insertion/insertion_commands.cpp
  ${QUILLO_SRC}/insertion/insertion_flow.cpp
  ${QUILLO_SRC}/insertion/recent_transcription.cpp
  ${QUILLO_SRC}/platform/program_windows.cpp)
target_link_libraries(quillo_win_insertion_commands PUBLIC quillo_win_insertion quillo_win_commands quillo_win_framework
  quillo_win_debug_log quillo_win_text)

add_library(quillo_win_shortcuts STATIC
  ${QUILLO_SRC}/shortcuts/defaults.cpp
  ${QUILLO_SRC}/shortcuts/handlers.cpp
  ${QUILLO_SRC}/shortcuts/hotkey_config.cpp
  ${QUILLO_SRC}/shortcuts/registration.cpp
  ${QUILLO_SRC}/shortcuts/shortcut_commands.cpp)
target_link_libraries(quillo_win_shortcuts PUBLIC quillo_win_commands quillo_win_framework quillo_win_insertion_commands
  quillo_win_notes_desktop)

add_library(quillo_win_shell STATIC
  ${QUILLO_SRC}/shell/main_window.cpp
  ${QUILLO_SRC}/shell/shell_commands.cpp
  ${QUILLO_SRC}/shell/tray.cpp)
target_link_libraries(quillo_win_shell PUBLIC quillo_win_framework quillo_win_commands quillo_win_platform
  quillo_win_login_items quillo_win_text)

add_library(quillo_win_secure_storage_operations STATIC ${QUILLO_SRC}/secure_storage/operations.cpp)
target_link_libraries(quillo_win_secure_storage_operations PUBLIC quillo_win_secure_storage quillo_win_framework)

# The program's command table, one library per line in the order of the table's row sets.
add_library(quillo_win_command_table STATIC ${QUILLO_SRC}/program/program_commands.cpp)
target_link_libraries(quillo_win_command_table PUBLIC
  quillo_win_context
  quillo_win_audio_commands
  quillo_win_insertion_commands
  quillo_win_overlay
  quillo_win_shortcuts
  quillo_win_cloud
  quillo_win_shell
  quillo_win_notes_desktop
  quillo_win_mcp_commands)

# The start-up: the shared one and the WebView2 backend's composition (desktop_win32.cpp).
add_library(quillo_win_program STATIC
  ${QUILLO_SRC}/program/profile_migration.cpp
  ${QUILLO_SRC}/program/setup.cpp
  ${QUILLO_SRC}/program/stack_thread.cpp
  ${QUILLO_SRC}/program/startup.cpp
  ${QUILLO_SRC}/program/desktop_win32.cpp)
target_link_libraries(quillo_win_program PUBLIC quillo_win_command_table quillo_win_access
  quillo_win_secure_storage_operations quillo_win_webview2_runtime quillo_win_core)
