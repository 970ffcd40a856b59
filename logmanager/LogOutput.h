#pragma once

namespace LogManager {

// A receiver of completed log lines: zero-terminated text ending in "\r\n", valid only during
// the call.
class ILogOutput {
public:
    virtual ~ILogOutput() = default;
    virtual void Write(const char* text) = 0;
};

}  // namespace LogManager
