/*
 * Simulates a desktop in memory: windows with threads and focus, a clipboard with its memory
 * blocks, and regions, all behind one mutex. Scene setters arrange the state, the system calls act
 * on it and the readers report the outcome. Typed keys go from send_input through keyboard_target
 * to insert_text, while a paste is scheduled on the clock and reads the clipboard when it falls
 * due. Clipboard calls need open first on the same thread. Helpers such as find, due_fault,
 * insert_text and new_region expect the caller to hold the lock.
 */
#include "platform/memory_system.h"

#include <algorithm>
#include <cstring>

namespace quillo::platform {

namespace {

inline constexpr std::uint32_t kErrorInvalidHandle = 6;

// An injected fault can carry a code that is not listed here; its message is then empty and
// fail_with passes on the code with no text.
std::string_view system_message(std::uint32_t code) {
  switch (code) {
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidHandle: return "The handle is invalid.";
    case kErrorNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case kErrorInvalidWindowHandle: return "Invalid window handle.";
    case kErrorClipboardNotOpen: return "Thread does not have a clipboard open.";
    default: return {};
  }
}

// The right and bottom edges are exclusive, so a shape from 10 to 10 has no area, and neither has
// one with swapped edges.
bool is_empty(const RegionShape& shape) { return shape.right <= shape.left || shape.bottom <= shape.top; }

// A Unicode text block's units up to its first zero unit (or its end).
std::u16string text_before_zero(const std::vector<std::uint8_t>& bytes) {
  std::u16string text;
  // Units are stored low byte first: 0x41 0x00 gives the letter A. The bound skips an odd last
  // byte, which cannot form a unit.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace

MemorySystem::MemorySystem(ManualClock& clock, bool keep_call_records)
    : clock_(clock), keep_call_records_(keep_call_records) {}

Error MemorySystem::fail_with(std::uint32_t code) { return Error{system_error_text(code, system_message(code))}; }

// Counts this call against the faults injected for the operation and returns the code of the first
// one that is due. Callers ask it before their own checks can end the call, so a call that would
// fail anyway is counted too.
std::optional<std::uint32_t> MemorySystem::due_fault(Op op) {
  std::optional<std::uint32_t> due;
  for (auto& [fault, seen] : faults_) {
    if (fault.op != op) continue;
    int call = seen++;
    // With skip 1 and times 2, call 0 passes, calls 1 and 2 fail and call 3 passes; a negative
    // times fails from call 1 on. The loop goes on after a match so that the other faults keep
    // their counts right.
    if (!due && call >= fault.skip && (fault.times < 0 || call < fault.skip + fault.times)) due = fault.code;
  }
  return due;
}

MemorySystem::WindowRecord* MemorySystem::find(NativeWindowHandle window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

const MemorySystem::WindowRecord* MemorySystem::find(NativeWindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

// ---- setting the scene

MemorySystem::AppWindows MemorySystem::add_application(std::u16string window_class,
                                                       std::optional<std::u16string> control_class) {
  AppWindows made;
  // Runs before the lock is taken here, since add_window takes it itself.
  made.window = add_window(std::move(window_class));
  std::lock_guard lock(mutex_);
  made.thread = windows_[made.window].thread;
  if (control_class) {
    // The control belongs to the window's thread and gets its focus, which is how keyboard_target
    // finds it. Without a control the focus stays 0 and keys go to the window itself.
    made.control = next_window_++;
    windows_[made.control] = WindowRecord{.window_class = std::move(*control_class), .thread = made.thread};
    thread_focus_[made.thread] = made.control;
  }
  return made;
}

NativeWindowHandle MemorySystem::add_window(std::u16string window_class, ThreadId thread) {
  std::lock_guard lock(mutex_);
  // Thread 0 asks for a new thread; any other value puts the window on that thread.
  if (thread == 0) thread = next_thread_++;
  NativeWindowHandle handle = next_window_++;
  windows_[handle] = WindowRecord{.window_class = std::move(window_class), .thread = thread};
  // Leaves the focus alone when the thread already has an entry, so a second window does not take
  // it from the first.
  thread_focus_.try_emplace(thread, 0);
  return handle;
}

void MemorySystem::adopt_window(NativeWindowHandle window, std::u16string window_class) {
  std::lock_guard lock(mutex_);
  // The caller chooses the handle here, and adopting a known window again must not reset its text,
  // style or region.
  if (windows_.contains(window)) return;
  ThreadId thread = next_thread_++;
  windows_[window] = WindowRecord{.window_class = std::move(window_class), .thread = thread};
  thread_focus_.try_emplace(thread, 0);
}

void MemorySystem::set_thread_focus(ThreadId thread, NativeWindowHandle control) {
  std::lock_guard lock(mutex_);
  thread_focus_[thread] = control;
}

void MemorySystem::make_edit(NativeWindowHandle window, std::u16string text, std::size_t selection_start,
                             std::size_t selection_end) {
  std::lock_guard lock(mutex_);
  WindowRecord& record = windows_[window];
  record.edit = true;
  record.text = std::move(text);
  // Limiting the start to the text first keeps the bounds of the clamp below in order. For a text
  // of 5 units, 3 to 9 becomes 3 to 5, and 4 to 2 becomes an empty selection at 4.
  record.selection_start = std::min(selection_start, record.text.size());
  record.selection_end = std::clamp(selection_end, record.selection_start, record.text.size());
}

void MemorySystem::set_hung(NativeWindowHandle window, bool hung) {
  std::lock_guard lock(mutex_);
  windows_[window].hung = hung;
}

void MemorySystem::set_response_time(NativeWindowHandle window, milliseconds time) {
  std::lock_guard lock(mutex_);
  windows_[window].response_time = time;
}

void MemorySystem::set_foreground(NativeWindowHandle window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

void MemorySystem::refuse_foreground(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_foreground_ = refuse;
}

void MemorySystem::hold_clipboard_elsewhere(bool held) {
  std::lock_guard lock(mutex_);
  clipboard_held_elsewhere_ = held;
}

void MemorySystem::drop_clipboard_content() {
  // The clipboard owns these blocks, so they go with their entries; a pointer obtained by locking
  // one is dead afterwards.
  for (auto& [format, block] : clipboard_content_) blocks_.erase(block);
  clipboard_content_.clear();
}

void MemorySystem::put_clipboard_text_from_elsewhere(const std::u16string& text, std::size_t slack) {
  std::lock_guard lock(mutex_);
  drop_clipboard_content();
  // Text "ab" with a slack of 3 takes 9 bytes: 4 of text, 2 for the zero unit and 3 left at 0xAB.
  // A reader that goes by the block size instead of the zero unit picks up the filler.
  std::vector<std::uint8_t> bytes((text.size() + 1) * 2 + slack, 0xAB);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  bytes[text.size() * 2] = 0;
  bytes[text.size() * 2 + 1] = 0;
  MemoryBlock block = next_block_++;
  // Marked as owned by the clipboard, so release ignores the block and live_blocks does not count
  // it.
  blocks_[block] = BlockRecord{std::move(bytes), 0, true};
  clipboard_content_.emplace_back(kUnicodeTextFormat, block);
}

void MemorySystem::put_clipboard_format_from_elsewhere(ClipboardFormat format, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  MemoryBlock block = next_block_++;
  blocks_[block] = BlockRecord{std::move(bytes), 0, true};
  clipboard_content_.emplace_back(format, block);
}

void MemorySystem::set_allocation_slack(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  allocation_slack_ = bytes;
}

void MemorySystem::set_paste_delay(milliseconds delay) {
  std::lock_guard lock(mutex_);
  paste_delay_ = delay;
}

void MemorySystem::inject(Fault fault) {
  std::lock_guard lock(mutex_);
  // The count starts at 0, so skip is measured from the moment of injection and not from the first
  // call ever made.
  faults_.emplace_back(fault, 0);
}

void MemorySystem::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// ---- reading the outcome

std::u16string MemorySystem::edit_text(NativeWindowHandle window) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* record = find(window);
  return record ? record->text : std::u16string();
}

std::u16string MemorySystem::received_text(NativeWindowHandle window) const {
  std::lock_guard lock(mutex_);
  auto it = received_.find(window);
  return it == received_.end() ? std::u16string() : it->second;
}

NativeWindowHandle MemorySystem::foreground() const {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::vector<NativeWindowHandle> MemorySystem::set_foreground_calls() const {
  std::lock_guard lock(mutex_);
  return set_foreground_calls_;
}

std::vector<std::vector<KeyInput>> MemorySystem::input_batches() const {
  std::lock_guard lock(mutex_);
  return input_batches_;
}

std::vector<std::u16string> MemorySystem::replace_selection_messages() const {
  std::lock_guard lock(mutex_);
  return replace_selection_messages_;
}

bool MemorySystem::clipboard_open() const {
  std::lock_guard lock(mutex_);
  return clipboard_opener_.has_value();
}

std::vector<ClipboardFormat> MemorySystem::clipboard_formats() const {
  std::lock_guard lock(mutex_);
  std::vector<ClipboardFormat> formats;
  for (const auto& entry : clipboard_content_) formats.push_back(entry.first);
  return formats;
}

std::optional<std::vector<std::uint8_t>> MemorySystem::clipboard_bytes(ClipboardFormat format) const {
  std::lock_guard lock(mutex_);
  for (const auto& [held, block] : clipboard_content_)
    if (held == format) return blocks_.at(block).bytes;
  return std::nullopt;
}

std::optional<std::u16string> MemorySystem::clipboard_text() const {
  // Takes no lock of its own because clipboard_bytes does; the bytes are a copy and can be read
  // without it.
  auto bytes = clipboard_bytes(kUnicodeTextFormat);
  if (!bytes) return std::nullopt;
  return text_before_zero(*bytes);
}

ClipboardFormat MemorySystem::format_id(std::u16string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = registered_formats_.find(name);
  return it == registered_formats_.end() ? 0 : it->second;
}

std::vector<ClipboardEvent> MemorySystem::clipboard_events() const {
  std::lock_guard lock(mutex_);
  return clipboard_events_;
}

std::size_t MemorySystem::live_blocks() const {
  std::lock_guard lock(mutex_);
  // Counts the blocks the program still has to release or hand over. A flow that cleans up after
  // itself brings this back to its earlier value.
  return static_cast<std::size_t>(
      std::count_if(blocks_.begin(), blocks_.end(), [](const auto& entry) { return !entry.second.owned_by_clipboard; }));
}

std::size_t MemorySystem::live_regions() const {
  std::lock_guard lock(mutex_);
  return regions_.size();
}

std::optional<std::vector<RegionShape>> MemorySystem::region_shapes(RegionHandle region) const {
  std::lock_guard lock(mutex_);
  auto it = regions_.find(region);
  if (it == regions_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<RegionShape>> MemorySystem::window_region(NativeWindowHandle window) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* record = find(window);
  return record ? record->region : std::nullopt;
}

std::uint64_t MemorySystem::window_style(NativeWindowHandle window) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* record = find(window);
  return record ? record->style : 0;
}

bool MemorySystem::topmost(NativeWindowHandle window) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* record = find(window);
  return record && record->topmost;
}

bool MemorySystem::shown(NativeWindowHandle window) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* record = find(window);
  return record && record->shown;
}

// ---- Windowing

NativeWindowHandle MemorySystem::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

bool MemorySystem::set_foreground_window(NativeWindowHandle window) {
  std::lock_guard lock(mutex_);
  // Recorded before the checks, so refused attempts appear in the list as well.
  if (keep_call_records_) set_foreground_calls_.push_back(window);
  if (due_fault(Op::SetForegroundWindow) || refuse_foreground_ || !find(window)) return false;
  foreground_ = window;
  return true;
}

ThreadId MemorySystem::window_thread(NativeWindowHandle window) {
  std::lock_guard lock(mutex_);
  const WindowRecord* record = find(window);
  return record ? record->thread : 0;
}

std::optional<NativeWindowHandle> MemorySystem::focused_control(ThreadId thread) {
  std::lock_guard lock(mutex_);
  if (due_fault(Op::FocusedControl)) return std::nullopt;
  auto it = thread_focus_.find(thread);
  // No value means the thread is unknown or the query failed; a value of 0 means a known thread on
  // which no control has the focus.
  if (it == thread_focus_.end()) return std::nullopt;
  return it->second;
}

std::u16string MemorySystem::class_name(NativeWindowHandle window, std::size_t buffer_units) {
  std::lock_guard lock(mutex_);
  const WindowRecord* record = find(window);
  if (due_fault(Op::ClassName) || !record || buffer_units == 0) return {};
  // The buffer size includes the terminating zero, so 3 units of buffer turn "Edit" into "Ed". A
  // size of 0 has returned above, where the subtraction would wrap round.
  return record->window_class.substr(0, buffer_units - 1);
}

// Works in three steps: look up the control under the lock, let the response time pass on the
// clock without it, then insert under the lock again. Tasks that fall due during the wait, such as
// a paste, need the lock themselves.
bool MemorySystem::send_replace_selection(NativeWindowHandle control, bool, const std::u16string& zero_terminated_text,
                                          milliseconds time_limit, bool abort_if_hung) {
  milliseconds takes;
  {
    std::lock_guard lock(mutex_);
    if (keep_call_records_) replace_selection_messages_.push_back(zero_terminated_text);
    WindowRecord* record = find(control);
    if (due_fault(Op::ReplaceSelection) || !record) return false;
    if (record->hung && abort_if_hung) return false;
    // A hung window that the caller chose to wait for never answers, so it uses up any limit below
    // the maximum.
    takes = record->hung ? milliseconds::max() : record->response_time;
  }
  // A window that needs exactly the limit still answers in time. Beyond it the clock moves on by
  // the limit alone and no text is inserted.
  if (takes > time_limit) {
    clock_.advance(time_limit);
    return false;
  }
  clock_.advance(takes);
  std::lock_guard lock(mutex_);
  std::u16string_view text(zero_terminated_text);
  // Text without a zero unit is taken whole, since find then gives npos and substr stops at the
  // end.
  text = text.substr(0, text.find(u'\0'));
  insert_text(control, text);
  return true;
}

// Keys go to the control with the focus on the foreground window's thread, else to that window
// itself. The result is 0 when there is no foreground window or its handle is unknown.
NativeWindowHandle MemorySystem::keyboard_target() const {
  if (foreground_ == 0) return 0;
  const WindowRecord* record = find(foreground_);
  if (!record) return 0;
  auto focus = thread_focus_.find(record->thread);
  if (focus != thread_focus_.end() && focus->second != 0) return focus->second;
  return foreground_;
}

void MemorySystem::insert_text(NativeWindowHandle window, std::u16string_view units) {
  WindowRecord* record = find(window);
  // Windows that are not edits, and handles without a record, collect their text in received_,
  // where received_text reads it.
  if (!record || !record->edit) {
    received_[window] += units;
    return;
  }
  // Replaces the selection and leaves the caret behind the new text. In "hello" with 1 to 3
  // selected, inserting "XYZ" gives "hXYZlo" with the caret at 4.
  record->text.replace(record->selection_start, record->selection_end - record->selection_start, units);
  record->selection_start += units.size();
  record->selection_end = record->selection_start;
}

void MemorySystem::paste_into(NativeWindowHandle window) {
  // The clock runs this task without holding its own lock. That matters because send_input takes
  // the clock's lock while holding this one, and the opposite order could deadlock.
  std::lock_guard lock(mutex_);
  for (const auto& [format, block] : clipboard_content_) {
    if (format != kUnicodeTextFormat) continue;
    insert_text(window, text_before_zero(blocks_.at(block).bytes));
    return;
  }
}

std::uint32_t MemorySystem::send_input(std::span<const KeyInput> records) {
  std::lock_guard lock(mutex_);
  if (keep_call_records_) input_batches_.emplace_back(records.begin(), records.end());
  if (due_fault(Op::SendInput)) return 0;
  // Chosen once, so a whole batch goes to one target, and a later change of foreground does not
  // redirect a paste already scheduled for it.
  NativeWindowHandle target = keyboard_target();
  for (const KeyInput& record : records) {
    bool down = (record.flags & kKeyUpFlag) == 0;
    if (record.flags & kUnicodeKeyFlag) {
      // Only the press inserts the unit; acting on the release too would double each character.
      if (down && target != 0) {
        char16_t unit = static_cast<char16_t>(record.scan);
        insert_text(target, std::u16string_view(&unit, 1));
      }
    } else if (record.virtual_key == kControlKey) {
      // Kept between calls, so Control pressed in one batch still turns a V in a later batch into
      // a paste.
      control_down_ = down;
    } else if (record.virtual_key == kVKey && down && control_down_ && target != 0) {
      // The target reads the clipboard when it gets round to the key, not when it is sent.
      clock_.schedule_after(paste_delay_, [this, target] { paste_into(target); });
    }
  }
  // Every record counts as accepted even when no window was there to receive it; only an injected
  // fault gives 0, and it leaves the Control state untouched.
  return static_cast<std::uint32_t>(records.size());
}

std::uint64_t MemorySystem::extended_style(NativeWindowHandle window) {
  std::lock_guard lock(mutex_);
  const WindowRecord* record = find(window);
  // A failed read gives 0, the same as a window without any style bits.
  if (due_fault(Op::ExtendedStyle) || !record) return 0;
  return record->style;
}

bool MemorySystem::set_extended_style(NativeWindowHandle window, std::uint64_t style) {
  std::lock_guard lock(mutex_);
  WindowRecord* record = find(window);
  if (due_fault(Op::SetExtendedStyle) || !record) return false;
  record->style = style;
  return true;
}

Status MemorySystem::make_topmost(NativeWindowHandle window) {
  std::lock_guard lock(mutex_);
  WindowRecord* record = find(window);
  // Checked before the missing window, so an injected code wins over the invalid handle error.
  if (auto code = due_fault(Op::MakeTopmost)) return fail_with(*code);
  if (!record) return fail_with(kErrorInvalidWindowHandle);
  record->topmost = true;
  return {};
}

bool MemorySystem::show_without_activation(NativeWindowHandle window) {
  std::lock_guard lock(mutex_);
  WindowRecord* record = find(window);
  if (due_fault(Op::ShowWithoutActivation) || !record) return false;
  // The result is the visibility before the call. A first successful show therefore returns false,
  // just as a failure does.
  bool was_shown = record->shown;
  record->shown = true;
  return was_shown;
}

// ---- Clipboard

void MemorySystem::log_clipboard(const char* call, bool ok) {
  // The thread is recorded with the call because the clipboard belongs to the thread that opened
  // it.
  if (keep_call_records_) clipboard_events_.push_back({call, std::this_thread::get_id(), ok});
}

Status MemorySystem::open() {
  std::lock_guard lock(mutex_);
  auto me = std::this_thread::get_id();
  std::optional<std::uint32_t> code = due_fault(Op::OpenClipboard);
  // The thread that has the clipboard open may open it again, with no count kept: one close ends
  // it. Another thread, or a holder outside the program, causes access denied.
  if (!code && (clipboard_held_elsewhere_ || (clipboard_opener_ && *clipboard_opener_ != me))) code = kErrorAccessDenied;
  log_clipboard("open", !code);
  if (code) return fail_with(*code);
  clipboard_opener_ = me;
  return {};
}

Status MemorySystem::close() {
  std::lock_guard lock(mutex_);
  std::optional<std::uint32_t> code = due_fault(Op::CloseClipboard);
  // An empty optional differs from every thread id, so this catches both a clipboard nobody opened
  // and one opened by another thread.
  if (!code && clipboard_opener_ != std::this_thread::get_id()) code = kErrorClipboardNotOpen;
  log_clipboard("close", !code);
  if (code) return fail_with(*code);
  clipboard_opener_.reset();
  return {};
}

Status MemorySystem::empty() {
  std::lock_guard lock(mutex_);
  std::optional<std::uint32_t> code = due_fault(Op::EmptyClipboard);
  if (!code && clipboard_opener_ != std::this_thread::get_id()) code = kErrorClipboardNotOpen;
  log_clipboard("empty", !code);
  if (code) return fail_with(*code);
  // Reached only by the thread that has the clipboard open; a failed call leaves the content in
  // place.
  drop_clipboard_content();
  return {};
}

MemoryBlock MemorySystem::data(ClipboardFormat format) {
  std::lock_guard lock(mutex_);
  // A failure and an absent format both return 0 to the caller, and only the logged event tells
  // them apart. A returned block still belongs to the clipboard.
  bool ok = !due_fault(Op::ClipboardData) && clipboard_opener_ == std::this_thread::get_id();
  log_clipboard("data", ok);
  if (!ok) return 0;
  for (const auto& [held, block] : clipboard_content_)
    if (held == format) return block;
  return 0;
}

Status MemorySystem::set_data(ClipboardFormat format, MemoryBlock block) {
  std::lock_guard lock(mutex_);
  std::optional<std::uint32_t> code = due_fault(Op::SetClipboardData);
  if (!code && clipboard_opener_ != std::this_thread::get_id()) code = kErrorClipboardNotOpen;
  auto it = blocks_.find(block);
  // Refuses unknown blocks and blocks the clipboard already owns, so one block never stands under
  // two formats. After any failure here ownership is unchanged and the caller still has to release
  // its block.
  if (!code && (it == blocks_.end() || it->second.owned_by_clipboard)) code = kErrorInvalidHandle;
  log_clipboard("set_data", !code);
  if (code) return fail_with(*code);
  for (auto held = clipboard_content_.begin(); held != clipboard_content_.end(); ++held) {
    if (held->first != format) continue;
    // Frees the block that is being replaced. It cannot be the new one, since owned blocks were
    // refused above, so the iterator to the new block stays valid.
    blocks_.erase(held->second);
    clipboard_content_.erase(held);
    break;
  }
  it->second.owned_by_clipboard = true;
  clipboard_content_.emplace_back(format, block);
  return {};
}

ClipboardFormat MemorySystem::register_format(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  if (due_fault(Op::RegisterFormat)) return 0;
  // A name registered before gives its old id, so separate callers that use the same name share
  // one format.
  auto it = registered_formats_.find(name);
  if (it != registered_formats_.end()) return it->second;
  ClipboardFormat id = next_format_++;
  registered_formats_.emplace(std::u16string(name), id);
  return id;
}

Result<MemoryBlock> MemorySystem::allocate(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (auto code = due_fault(Op::Allocate)) return fail_with(*code);
  // The slack makes the block larger than asked: 10 bytes with a slack of 6 makes block_size
  // report 16. The block starts out as the caller's, to be released or passed to set_data.
  MemoryBlock block = next_block_++;
  // Fresh movable memory is not cleared; a pattern shows bytes that were never written.
  blocks_[block] = BlockRecord{std::vector<std::uint8_t>(bytes + allocation_slack_, 0xCD), 0, false};
  return block;
}

std::size_t MemorySystem::block_size(MemoryBlock block) {
  std::lock_guard lock(mutex_);
  auto it = blocks_.find(block);
  if (due_fault(Op::BlockSize) || it == blocks_.end()) return 0;
  return it->second.bytes.size();
}

std::uint8_t* MemorySystem::lock(MemoryBlock block) {
  std::lock_guard lock(mutex_);
  auto it = blocks_.find(block);
  if (due_fault(Op::Lock) || it == blocks_.end()) return nullptr;
  // Locks are counted, and each needs its own unlock. The bytes are not resized after allocation,
  // so the pointer holds until the block is erased.
  ++it->second.locks;
  return it->second.bytes.data();
}

bool MemorySystem::unlock(MemoryBlock block) {
  std::lock_guard lock(mutex_);
  auto it = blocks_.find(block);
  // An unlock without a matching lock fails, which keeps the count from going below zero.
  if (due_fault(Op::Unlock) || it == blocks_.end() || it->second.locks == 0) return false;
  --it->second.locks;
  return true;
}

void MemorySystem::release(MemoryBlock block) {
  std::lock_guard lock(mutex_);
  auto it = blocks_.find(block);
  // Unknown blocks and those owned by the clipboard are left alone, so a release after a
  // successful set_data does not take the data away.
  if (it != blocks_.end() && !it->second.owned_by_clipboard) blocks_.erase(it);
}

// ---- Regions

RegionHandle MemorySystem::new_region(std::vector<RegionShape> shapes) {
  // Shapes without area are dropped, but the region still gets a handle. An empty region is thus
  // valid and differs from 0, which reports failure.
  std::erase_if(shapes, is_empty);
  RegionHandle handle = next_region_++;
  regions_[handle] = std::move(shapes);
  return handle;
}

RegionHandle MemorySystem::create_rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  std::lock_guard lock(mutex_);
  if (due_fault(Op::CreateRect)) return 0;
  return new_region({RegionShape{left, top, right, bottom, 0, 0}});
}

RegionHandle MemorySystem::create_round_rect(std::int32_t left, std::int32_t top, std::int32_t right,
                                             std::int32_t bottom, std::int32_t ellipse_width,
                                             std::int32_t ellipse_height) {
  std::lock_guard lock(mutex_);
  if (due_fault(Op::CreateRoundRect)) return 0;
  return new_region({RegionShape{left, top, right, bottom, ellipse_width, ellipse_height}});
}

bool MemorySystem::combine_union(RegionHandle destination, RegionHandle a, RegionHandle b) {
  std::lock_guard lock(mutex_);
  if (due_fault(Op::CombineRegions)) return false;
  auto first = regions_.find(a), second = regions_.find(b), target = regions_.find(destination);
  if (first == regions_.end() || second == regions_.end() || target == regions_.end()) return false;
  // The union is built in a separate list, so the destination may be one of the two sources.
  // Overlapping shapes are kept side by side and not merged.
  std::vector<RegionShape> shapes = first->second;
  shapes.insert(shapes.end(), second->second.begin(), second->second.end());
  target->second = std::move(shapes);
  return true;
}

bool MemorySystem::destroy(RegionHandle region) {
  std::lock_guard lock(mutex_);
  if (due_fault(Op::DestroyRegion)) return false;
  // Fails for an unknown handle, including one already destroyed or handed to a window.
  return regions_.erase(region) == 1;
}

bool MemorySystem::set_window_region(NativeWindowHandle window, RegionHandle region, bool) {
  std::lock_guard lock(mutex_);
  WindowRecord* record = find(window);
  auto it = regions_.find(region);
  if (due_fault(Op::SetWindowRegion) || !record || it == regions_.end()) return false;
  // The window takes over the shapes and the handle ends here, so the caller must not destroy it
  // afterwards. On failure the region stays intact and is still the caller's to destroy.
  record->region = std::move(it->second);
  regions_.erase(it);
  return true;
}

}  // namespace quillo::platform
