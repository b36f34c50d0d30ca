// The framework operations the pages use beyond events, on Win32: their window's operations,
// the save dialog ("plugin:dialog|save", the system's IFileSaveDialog) and opening an address
// with the system's handler for it ("plugin:shell|open", ShellExecuteW, the shared scheme check
// first). Both need COM initialised on the event-loop thread (apartment-threaded, as the
// webview needs it too).
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "framework/builder.h"
#include "framework/save_dialog.h"

namespace quillo::framework::win32 {

void add_page_operations(AppBuilder& builder);

// The system's folders of the user: the Downloads known folder and the profile folder; none
// when the system names none.
std::optional<std::filesystem::path> known_downloads_folder();
std::filesystem::path profile_folder();

// Where downloads without a save dialog go (downloads.h's rule over the known folders).
std::filesystem::path windows_download_folder();
// Where the save dialog opens: the folder of the page's default path when it has one, else the
// Downloads folder when it is there, else the profile folder.
std::filesystem::path save_dialog_start_folder(const SaveDialogRequest& request);

// Opens the address with the system's handler for its scheme; the caller checks the scheme.
Status open_with_shell(const std::string& url);

// Event-loop thread: shows the save dialog over `owner` (may be null) and waits for the user;
// the chosen path, none when cancelled. The error says why the dialog could not be shown.
Result<std::optional<std::filesystem::path>> run_save_dialog(HWND owner, const SaveDialogRequest& request);

}  // namespace quillo::framework::win32
