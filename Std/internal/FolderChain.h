// FileUtils::CreateFolderChain for code that must not allocate (a crash report): it works on the
// caller's own text, cutting it at each separator for a moment and giving it back as it was.
#pragma once

namespace FileUtils::internal {

unsigned long CreateFolderChainInPlace(wchar_t* path);

}  // namespace FileUtils::internal
