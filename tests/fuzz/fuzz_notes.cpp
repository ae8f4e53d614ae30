// libFuzzer target for the release notes writer: any bytes, read as UTF-8 (or, when the first byte
// is odd, as UTF-16, which brings NUL characters and lone surrogates), cut to the 4,000 characters
// the Update page shows, through libxml2's HTML parser and the writer. Checks: no crash; the
// written document holds only the writer's elements and the one attribute, nested as it writes
// them, within every bound counted again on the document itself; and it grows no more than a
// fixed multiple of the notes. Built and run by run-fuzz.sh with clang:
// -fsanitize=fuzzer,address,undefined.

#include "releasenotes.h"
#include "writtennotes.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    QString notes;
    if (data[0] & 1)
        notes = QString::fromUtf16(reinterpret_cast<const char16_t*>(data + 1), int((size - 1) / 2));
    else
        notes = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    notes.truncate(4000);
    const QString written = releaseNotesHtml(notes);
    const WrittenNotes read = readWrittenNotes(written);
    if (!read.fault.isEmpty()) {
        std::fprintf(stderr, "fuzz_notes: %s\n", qPrintable(read.fault));
        std::abort();
    }
    // Every character of the notes is written at most as a cell of its own with its paragraph,
    // or as a reference, or a run with all its formatting; link addresses come on top.
    if (written.size() > 64 * qint64(notes.size()) + MaxNotesLinkAddressTotal) {
        std::fprintf(stderr, "fuzz_notes: %d characters written for %d\n", int(written.size()), int(notes.size()));
        std::abort();
    }
    return 0;
}
