/*
 * Connects page requests for a save dialog or for opening an address to the Windows shell, and
 * finds the user's folders. add_page_operations registers the handlers on the builder; a save
 * request then goes through save_dialog, which finds the owner window, runs the dialog and answers
 * the responder. The folder lookups share known_folder, which reports a missing folder as an empty
 * result.
 */
#include "framework/win32/page_operations_win32.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "framework/downloads.h"
#include "framework/win32/win32_text.h"
#include "framework/window_operations.h"

namespace quillo::framework::win32 {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::optional<std::filesystem::path> found;
  // The buffer is freed on success and failure alike; CoTaskMemFree accepts null.
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) found = std::filesystem::path(path);
  ::CoTaskMemFree(path);
  return found;
}

bool is_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  return std::filesystem::is_directory(folder, ignored);
}

std::string hresult_error(const std::string& what, HRESULT result) {
  // Keeps the low 16 bits, which hold the Win32 code in a wrapped error: 0x80070005 gives 5.
  return system_error(what, static_cast<DWORD>(HRESULT_CODE(result)));
}

// Releases a COM object on whichever return path is taken. COM calls fill object through its
// address, and null means there is nothing to release.
template <class T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object) object->Release();
  }
};

void save_dialog(App& app, const FrameworkCall& call, const Json& args, std::shared_ptr<Responder> responder) {
  HWND owner = nullptr;
  if (auto window = app.get_window(call.window_label))
    if (auto handle = window->native_handle()) owner = reinterpret_cast<HWND>(*handle);
  auto chosen = run_save_dialog(owner, read_save_dialog_args(args));
  // Cancelling is not an error: it reaches answer_save_dialog as an empty optional, while a failed
  // dialog rejects the call.
  if (!chosen) return responder->reject(Json(chosen.error()));
  answer_save_dialog(app, call.window_label, *chosen, *responder);
}

}  // namespace

std::optional<std::filesystem::path> known_downloads_folder() { return known_folder(FOLDERID_Downloads); }

std::filesystem::path profile_folder() { return known_folder(FOLDERID_Profile).value_or(std::filesystem::path()); }

std::filesystem::path windows_download_folder() { return download_folder(known_downloads_folder(), profile_folder()); }

std::filesystem::path save_dialog_start_folder(const SaveDialogRequest& request) {
  // C:\out\a.txt opens in C:\out; a bare a.txt has no parent and falls through to the user's
  // folders.
  if (request.default_path && request.default_path->has_parent_path()) return request.default_path->parent_path();
  return save_dialog_folder(known_downloads_folder(), profile_folder(), is_folder);
}

Status open_with_shell(const std::string& url) {
  std::wstring address = wide(url);
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32.
  if (result > 32) return {};
  return err(system_error("the address could not be opened"));
}

Result<std::optional<std::filesystem::path>> run_save_dialog(HWND owner, const SaveDialogRequest& request) {
  Released<IFileSaveDialog> dialog;
  HRESULT made = ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.object));
  if (FAILED(made)) return err(hresult_error("the save dialog could not be made", made));
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.object->GetOptions(&options);
  // Adds to the dialog's default options instead of replacing them. FOS_FORCEFILESYSTEM limits the
  // choice to items with a file system path, which GetDisplayName asks for below.
  dialog.object->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM);
  dialog.object->SetTitle(wide(request.title).c_str());
  // Without a folder of the page's the dialog would open in the last folder any program used.
  Released<IShellItem> folder;
  std::wstring start = save_dialog_start_folder(request).wstring();
  if (SUCCEEDED(::SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder.object))))
    dialog.object->SetFolder(folder.object);
  if (request.default_path) dialog.object->SetFileName(request.default_path->filename().wstring().c_str());
  std::vector<std::wstring> names, patterns;
  for (const SaveFilter& filter : request.filters) {
    std::wstring pattern;
    // The extensions png and jpg become *.png;*.jpg, and a filter without extensions ends up as
    // *.* below.
    for (const std::string& extension : filter.extensions) pattern += (pattern.empty() ? L"*." : L";*.") + wide(extension);
    names.push_back(wide(filter.name));
    patterns.push_back(pattern.empty() ? L"*.*" : pattern);
  }
  // Built after the loop because the specs point into names and patterns, which must not grow once
  // the pointers are taken.
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  if (!specs.empty()) dialog.object->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());

  HRESULT shown = dialog.object->Show(owner);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>();
  if (FAILED(shown)) return err(hresult_error("the save dialog could not be shown", shown));
  Released<IShellItem> result;
  wchar_t* path = nullptr;
  // The second call runs only if the first succeeded, so result.object is not used after a failed
  // GetResult.
  if (FAILED(dialog.object->GetResult(&result.object)) || FAILED(result.object->GetDisplayName(SIGDN_FILESYSPATH, &path)))
    return err("the save dialog gave no file path");
  std::filesystem::path chosen(path);
  ::CoTaskMemFree(path);
  return std::optional<std::filesystem::path>(std::move(chosen));
}

void add_page_operations(AppBuilder& builder) {
  add_window_operations(builder);
  builder.framework_operation("plugin:dialog|save", save_dialog);
  builder.framework_operation("plugin:shell|open", shell_open_operation(open_with_shell));
}

}  // namespace quillo::framework::win32
