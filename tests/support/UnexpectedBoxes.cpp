/*
 * Supplies a narrow and a wide box handler that record a test failure quoting the caption and
 * text, then return kBoxCancel, so the code that showed the box carries on.
 */
#include <gtest/gtest.h>

#include "PortableTestSupport.h"

namespace TestSupport {
namespace {

int UnexpectedBox(const char* text, const char* caption, unsigned) {
    ADD_FAILURE() << "unexpected message box \"" << caption << "\": " << text;
    return kBoxCancel;
}
int UnexpectedWideBox(const wchar_t* text, const wchar_t* caption, unsigned) {
    ADD_FAILURE() << "unexpected message box \"" << Narrow(caption) << "\": " << Narrow(text);
    return kBoxCancel;
}

}  // namespace

LogManager::MessageBoxHandler UnexpectedBoxes() { return {&UnexpectedBox, &UnexpectedWideBox}; }

}  // namespace TestSupport
