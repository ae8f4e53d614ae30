/*
 * Runs the edid-decode tool on an EDID and sorts its text report into timings, sections, failures
 * and warnings that tests can compare. The bytes go to a temporary file, the tool is spawned with
 * its output on a pipe, and the collected text is parsed line by line. One deadline covers both
 * reading the output and waiting for the process to end. The parser relies on indentation and on
 * the block and section titles it saw last, so the order of its checks matters.
 */
#include "ediddecodeparse.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QString simplified(const QString& line)
{
    return line.simplified();
}

// Sections with a fixed key are found under the same name whichever block they are in. Others keep
// the block number and full title, colon included, such as "1:Video Data Block:".
QString sectionKey(int block, const QString& title)
{
    if (title.startsWith(QLatin1String("Audio Data Block")))
        return QStringLiteral("audio");
    if (title.startsWith(QLatin1String("Speaker Allocation Data Block")))
        return QStringLiteral("speaker");
    if (title.startsWith(QLatin1String("Vendor-Specific Data Block (HDMI),")))
        return QStringLiteral("vsdb");
    if (title.startsWith(QLatin1String("Vendor-Specific Data Block (HDMI Forum)")))
        return QStringLiteral("hfvsdb");
    if (title.startsWith(QLatin1String("Colorimetry Data Block")))
        return QStringLiteral("colorimetry");
    if (title.startsWith(QLatin1String("HDR Static Metadata Data Block")))
        return QStringLiteral("hdr");
    if (title.startsWith(QLatin1String("Detailed Timing Descriptors")))
        return QStringLiteral("descriptors");
    return QString::number(block) + QLatin1Char(':') + title;
}

// HDMI VIC and DTD timings are told by the label on their own line, the others by the title of the
// section they stand in.
QString timingKind(int block, const QString& title, const QString& label)
{
    if (label.startsWith(QLatin1String("HDMI VIC")))
        return QStringLiteral("hdmivic");
    if (block == 0 && title.startsWith(QLatin1String("Established Timings I")))
        return QStringLiteral("est");
    if (block == 0 && title.startsWith(QLatin1String("Standard Timings")))
        return QStringLiteral("std");
    if (label.startsWith(QLatin1String("DTD")))
        return QStringLiteral("dtd");
    if (title.startsWith(QLatin1String("Video Data Block")))
        return QStringLiteral("vic");
    if (title.startsWith(QLatin1String("YCbCr 4:2:0 Video Data Block")))
        return QStringLiteral("y420");
    if (title.startsWith(QLatin1String("YCbCr 4:2:0 Capability Map")))
        return QStringLiteral("y420cap");
    return QStringLiteral("other");
}

} // namespace

EdidDecodeReport parseEdidDecode(const QString& text)
{
    // Timings of E-EDID 1.0 and 1.1 that are no DMT have neither line rate nor clock.
    static const QRegularExpression head(QStringLiteral(
        "^(.*?):\\s+(\\d+)x(\\d+)(i?)\\s+[\\d.]+ Hz\\s+\\S+(?:\\s+[\\d.]+ kHz\\s+[\\d.]+ MHz|\\s*$)"));
    EdidDecodeReport r;
    r.ran = !text.isEmpty();
    // Nothing is taken as decoded content until the first "Block" line.
    int block = -1;
    enum { Decode, Failures, Warnings } mode = Decode;
    QString title, sub;
    QStringList* entry = nullptr;
    int entryIndex = -1;
    QString entryKind;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (t == QLatin1String("Failures:")) {
            mode = Failures;
            continue;
        }
        if (t == QLatin1String("Warnings:")) {
            mode = Warnings;
            continue;
        }
        if (t.startsWith(QLatin1String("EDID conformity")))
            break;
        // The mode never returns to Decode, so once the failures or warnings begin, indented lines
        // are findings and the rest are headings.
        if (mode != Decode) {
            if (!line.startsWith(QLatin1Char(' ')))
                continue; // "Block 1, CTA-861 Extension Block:" and the like
            (mode == Failures ? r.failures : r.warnings).append(simplified(t));
            continue;
        }
        if (line.startsWith(QLatin1String("Block "))) {
            // In "Block 1, CTA-861 Extension Block:" the comma is at 7, so one character is read
            // from position 6, giving 1.
            block = line.mid(6, line.indexOf(QLatin1Char(',')) - 6).toInt();
            if (block == 1)
                r.ctaDecoded = line.contains(QLatin1String("CTA-861"));
            title.clear();
            continue;
        }
        if (block < 0 || block > 1)
            continue;
        int lead = 0;
        while (lead < line.size() && line.at(lead) == QLatin1Char(' '))
            ++lead;
        if (lead == 0)
            continue; // "Checksum: ...", separators
        // Two blanks mark a section title. One without a closing colon is a complete statement, so
        // it is also kept under the block's flags.
        if (lead == 2) {
            title = t;
            sub.clear();
            entry = nullptr;
            if (!t.endsWith(QLatin1Char(':')))
                r.sections[QString::number(block) + QStringLiteral(":flags")].append(simplified(t));
            continue;
        }
        // The porch lines that follow a timing are joined to it, so one entry holds the whole
        // timing.
        if (entry && (t.startsWith(QLatin1String("Hfront")) || t.startsWith(QLatin1String("Vfront")))) {
            (*entry)[entryIndex] += QStringLiteral(" | ") + simplified(t);
            continue;
        }
        // Only the label is used from the match: "DTD 1: 1920x1080 60.000 Hz 16:9 67.500 kHz
        // 148.500 MHz" gives "DTD 1".
        const auto m = head.match(t);
        if (m.hasMatch()) {
            entryKind = timingKind(block, title, m.captured(1));
            entry = &r.timings[entryKind];
            entry->append(simplified(t));
            entryIndex = entry->size() - 1;
            continue;
        }
        // Any other line ends the timing, so later detail lines are not joined to it.
        entry = nullptr;
        const QString key = sectionKey(block, title);
        if (key == QLatin1String("descriptors")) {
            // Four blanks start a new descriptor, and deeper lines belong to it until the next
            // one. Range limits are stored under their own key and dummy descriptors are dropped.
            if (lead == 4)
                sub = t;
            if (sub.startsWith(QLatin1String("Display Range Limits"))) {
                r.sections[QStringLiteral("ranges")].append(simplified(t));
                continue;
            }
            if (sub.startsWith(QLatin1String("Dummy Descriptor")))
                continue;
        }
        r.sections[key].append(simplified(t));
    }
    return r;
}

// Started with posix_spawn, which does not copy the test's address space as QProcess's fork does:
// a sanitized test program maps much, and runs the decoder hundreds of times.
EdidDecodeRun edidDecodeOutput(const QString& path, const QStringList& options, QString* output, int timeoutMs)
{
    QList<QByteArray> words{QByteArrayLiteral("edid-decode")};
    for (const QString& option : options)
        words.append(option.toLocal8Bit());
    words.append(QFile::encodeName(path));
    std::vector<char*> argv;
    // The pointers refer to the bytes in the word list, so they are taken only after it is
    // complete, and it must live until the spawn.
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return EdidDecodeRun::Failed;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made as standard output stays open in the child, while both original pipe ends
    // close there on exec. With the parent's write end closed below as well, the read sees the end
    // of output when the tool closes its own.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "edid-decode", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawnp returns the error number itself, for example when the program is not found.
    if (spawned != 0) {
        ::close(out[0]);
        return EdidDecodeRun::Failed;
    }

    QByteArray text;
    QDeadlineTimer deadline(timeoutMs);
    bool ended = false;
    while (!ended) {
        pollfd wait{out[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the time ran out; leaving with the end not reached leads to the kill below.
        if (ready <= 0)
            break;
        char chunk[65536];
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            ended = true;
        else
            text.append(chunk, int(got));
    }
    ::close(out[0]);
    // Its output ended: it ends too, within what is left of the wait.
    int status = 0;
    pid_t reaped = 0;
    // Polls in steps of a millisecond, because a blocking wait would ignore the deadline. After a
    // timeout in reading, the loop is skipped and nothing is reaped.
    while (ended && (reaped = ::waitpid(pid, &status, WNOHANG)) == 0 && !deadline.hasExpired())
        ::usleep(1000);
    if (reaped != pid) {
        ::kill(pid, SIGKILL);
        // The killed process must still be waited for, or it would stay as a zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return EdidDecodeRun::Failed;
    }
    // Only death by a signal is a crash; a nonzero exit code still counts as finished, and the
    // output is handed over.
    if (WIFSIGNALED(status))
        return EdidDecodeRun::Crashed;
    *output = QString::fromUtf8(text);
    return EdidDecodeRun::Finished;
}

EdidDecodeReport runEdidDecode(const QByteArray& edid, QString* raw)
{
    QTemporaryFile file;
    if (!file.open())
        return EdidDecodeReport();
    file.write(edid);
    // The tool opens the file by name, so buffered bytes must be written out before it starts.
    file.flush();
    QString text;
    const EdidDecodeRun run =
        edidDecodeOutput(file.fileName(), {QStringLiteral("-s"), QStringLiteral("-L"), QStringLiteral("-c")}, &text);
    if (run != EdidDecodeRun::Finished) {
        // Only the crash flag is filled in here, and the caller's raw text is left as it was.
        EdidDecodeReport r;
        r.crashed = run == EdidDecodeRun::Crashed;
        return r;
    }
    if (raw)
        *raw = text;
    return parseEdidDecode(text);
}
