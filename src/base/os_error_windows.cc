/*
 * Turns a Windows error code into one line of text, without the message's final full stop.
 */
#include <windows.h>

#include <fmt/format.h>

#include "base/os_error.h"
#include "base/windows_text.h"

namespace marvok {

std::string systemErrorText(int code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // A code without a system message still yields text: 123456 would read "error 123456".
  if (n == 0 || buf == nullptr) return fmt::format("error {}", code);
  std::wstring text(buf, n);
  // FormatMessageW allocated this buffer, so LocalFree releases it once the text is copied.
  LocalFree(buf);
  // The system messages end in ".\r\n"; error texts here are one line.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (!text.empty() && text.back() == L'.') text.pop_back();
  return narrow(text);
}

}  // namespace marvok
