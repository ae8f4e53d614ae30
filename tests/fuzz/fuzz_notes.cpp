// libFuzzer target for the release notes writer: any bytes after the first, read as UTF-8 (or, when
// the first byte is odd, as UTF-16, which brings NUL characters and lone surrogates); when the first
// byte's second bit is set the notes are repeated to the length the products XML's reader keeps
// (64 KiB), so that every bound of the written document is reached, and its high four bits take a
// part of the bound on what is shown for what the page shows before the notes. Through libxml2's
// HTML parser and the writer. Checks: no crash; the written document holds only the writer's
// elements and the one attribute, nested as it writes them, within every bound counted again on the
// document itself (the text it shows among them, with the part taken before it); it grows no more
// than a fixed multiple of the notes; and the page's one reading of the notes (readReleaseNotes)
// takes the choice of markup or plain text and writes the document as the two calls alone do.
// Built and run by run-fuzz.sh with clang: -fsanitize=fuzzer,address,undefined.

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
    constexpr int ReaderKeeps = 64 * 1024;
    QString notes;
    if (data[0] & 1)
        notes = QString::fromUtf16(reinterpret_cast<const char16_t*>(data + 1), int((size - 1) / 2));
    else
        notes = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if ((data[0] & 2) && !notes.isEmpty())
        notes = notes.repeated(ReaderKeeps / notes.size() + 1);
    notes.truncate(ReaderKeeps);
    const int shownBefore = (data[0] >> 4) * 512;
    const bool markup = notesAreMarkup(notes);
    const QString written = releaseNotesHtml(notes, shownBefore);
    const ReleaseNotesReading reading = readReleaseNotes(notes, shownBefore);
    if (reading.markup != markup || reading.html != (markup ? written : QString())) {
        std::fprintf(stderr, "fuzz_notes: the page's reading differs from notesAreMarkup and releaseNotesHtml\n");
        std::abort();
    }
    WrittenNotes read = readWrittenNotes(written);
    if (read.fault.isEmpty() && read.shown + shownBefore > MaxNotesText)
        read.fault = QStringLiteral("%1 shown after %2 taken before").arg(read.shown).arg(shownBefore);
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
