// The platform's own box, which the message box seam shows until a handler is put in its place. It
// lives apart from the seam, so that the seam builds on any platform; the host build has a
// stand-in.
#pragma once

namespace LogManager::internal {

// MessageBoxA/W with no owner window.
int SystemMessageBox(const char* text, const char* caption, unsigned type);
int SystemMessageBox(const wchar_t* text, const wchar_t* caption, unsigned type);

}  // namespace LogManager::internal
