/*
 * Keeps recorded boxes in one process-wide list, because the handlers are plain functions that
 * know no recorder. A BoxRecorder empties the list when it is made and when it ends, so only one
 * can usefully live at a time.
 */
#include "PortableTestSupport.h"

namespace TestSupport {
namespace {

std::vector<RecordedBox>& Recorded() {
    static std::vector<RecordedBox> boxes;
    return boxes;
}
int answer = kBoxCancel;

int RecordNarrow(const char* text, const char* caption, unsigned type) {
    // A null text or caption is recorded as an empty string.
    Recorded().push_back({Wide(text ? text : ""), Wide(caption ? caption : ""), type, false});
    return answer;
}
int RecordWide(const wchar_t* text, const wchar_t* caption, unsigned type) {
    Recorded().push_back({text ? text : L"", caption ? caption : L"", type, true});
    return answer;
}

}  // namespace

BoxRecorder::BoxRecorder(int reply) : handler_({&RecordNarrow, &RecordWide}) {
    Recorded().clear();
    answer = reply;
}
BoxRecorder::~BoxRecorder() { Recorded().clear(); }
const std::vector<RecordedBox>& BoxRecorder::Boxes() const { return Recorded(); }

}  // namespace TestSupport
