// The reports' text: the function name taken from any compiler's signature text is a piece of it,
// found without reading past it, and a message keeps exactly the first 1024 characters.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "logmanager/Assert.h"
#include "logmanager/internal/AssertText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string signature = input.ConsumeRandomLengthString(512);
    std::string text = input.ConsumeRemainingBytesAsString();

    Fuzz::EndOfBlock<char> block(std::string(signature.c_str()), true);
    std::string name = LogManager::QualifiedFunctionName(block.Text());
    std::string read = block.Text();
    FUZZ_CHECK(name.size() <= read.size());
    // Without enclosing parameter lists to drop, the name is one run of the signature.
    if (read.find(")::") == std::string::npos) FUZZ_CHECK(read.find(name) != std::string::npos);
    FUZZ_CHECK(LogManager::QualifiedFunctionName(nullptr).empty());

    std::string terminated = text.c_str();
    LogManager::internal::Message message =
        LogManager::internal::Formatted("%s", terminated.c_str());
    FUZZ_CHECK(std::string(message.text) ==
               terminated.substr(0, LogManager::internal::kMessageSize));
    return 0;
}
