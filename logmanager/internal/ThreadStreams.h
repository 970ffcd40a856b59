// Each thread's pair of streams, in this copy of the library.
#pragma once

#include <ostream>

namespace LogManager::internal {

// The calling thread's streams in this copy, taken on its first use and given back when the
// thread ends.
std::ostream& OwnDebugStream();
std::ostream& OwnErrorStream();

// Gives back the thread slots and frees the streams, as a module's own copy does when its module
// unloads. Under the log's lock.
void ReleaseThreadStreams();

}  // namespace LogManager::internal
