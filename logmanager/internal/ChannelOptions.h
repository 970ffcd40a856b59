// The options of a channel's own file output, chosen from the file name the program gives.
#pragma once

namespace LogManager::internal {

// AutoFlush | TimeStamp for an absolute name, else ExeFolder | AutoFlush | TimeStamp. The log's
// own rule, which the names games give have always been read by: a name is absolute when its
// first two characters are both back-slashes (a network path), or the first one's code lies from
// 0x41 to 0x7A (the letters, and the six characters between 'Z' and 'a') and the second is ':'.
// A slash is no separator here, and a null, empty or one-character name is relative.
int ChannelFileOptions(const wchar_t* name);

// Besides the options: the file output is a channel's own log, whose previous run only the first
// opener in the process moves aside. A bit of the library's, beyond those a program passes.
constexpr int kChannelLog = 0x40000000;

}  // namespace LogManager::internal
