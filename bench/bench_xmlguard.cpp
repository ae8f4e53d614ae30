// What reading one hostile XML document costs, against the limits every reader must hold (1 s,
// 400 MB), as a ratio: first the guarded parse alone, then each reader of the program over the
// worst documents the guard accepts for it (benchxmlreaders.h). The figures are the wall time of
// the parse, or of the longest step of the reader's work (what the program does in one go on its
// window thread: a unit picked, a file dialog, the server's answer), and the peak resident memory
// of the process that does it. Each document is read in a child process of its own, so each peak is that document's alone;
// a child still busy after `timeout` seconds is ended and counted as over the limit. Readers run
// with HOME in a temporary folder of their own and the offscreen platform.
//
//   bench_xmlguard [timeout=120] [only=part of a row's name]
//
// The guard's documents: the shapes that used to take the program far past the limits (one tag
// with 100,000 attributes; 16 MiB of small nodes, plain and with namespace prefixes; 4 MiB of the
// same, the cap of the downloads; prefixes declared by the thousand), then the worst the guard
// accepts: as many of the costliest nodes as it lets through, padded with text to the largest
// size it reads, and the largest text alone; with namespace processing, as many prefixes in
// scope as it lets through, however they are declared.
#include "benchxmlreaders.h"
#include "hostilexml.h"
#include "xmlguard.h"

#include <QApplication>
#include <QByteArray>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QString>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double LimitMs = 1000;
constexpr double LimitMb = 400;

struct Case
{
    using Work = std::function<void(const QByteArray&)>;
    Case(const QString& name, std::function<QByteArray()> build, bool namespaces, Work place = {}, Work read = {})
        : name(name), build(std::move(build)), namespaces(namespaces), place(std::move(place)), read(std::move(read))
    {
    }

    QString name;
    std::function<QByteArray()> build;
    bool namespaces = false; // a guard row: parsed with namespace processing (as the appcast is)
    // A reader row: the document placed where the reader finds it (untimed), then the reader's
    // work (timed). Empty for a guard row.
    Work place;
    Work read;
};

struct Result
{
    bool finished = false;
    bool accepted = false;
    double ms = 0;
    double peakMb = 0;
    char step[64] = {}; // the longest step of a reader row, when it names its steps
};

Result runInChild(const Case& c, int timeoutSecs, int argc, char** argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r;
        if (c.read) {
            QTemporaryDir home;
            qputenv("HOME", home.path().toLocal8Bit());
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
            QApplication app(argc, argv);
            // The readers' debug lines are made as in the program, not printed.
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            NoDialogs dialogs;
            Dialogs::setBackend(&dialogs);
            const QByteArray xml = c.build();
            r.accepted = xmlPassesGuard(xml);
            c.place(xml);
            QElapsedTimer clock;
            clock.start();
            c.read(xml);
            r.ms = clock.nsecsElapsed() / 1e6;
            const BenchXmlReaders::LongestStep& longest = BenchXmlReaders::longestStep();
            if (longest.ms >= 0) {
                r.ms = longest.ms;
                qstrncpy(r.step, longest.name.toUtf8().constData(), sizeof r.step);
            }
        } else {
            const QByteArray xml = c.build();
            QElapsedTimer clock;
            clock.start();
            QDomDocument doc;
            r.accepted = parseXmlGuarded(doc, xml, c.namespaces);
            r.ms = clock.nsecsElapsed() / 1e6;
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        r.peakMb = usage.ru_maxrss / 1024.0;
        r.finished = true;
        if (write(fds[1], &r, sizeof r) != sizeof r)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Result r;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fds[0], &set);
    timeval wait{timeoutSecs, 0};
    if (select(fds[0] + 1, &set, nullptr, nullptr, &wait) > 0 && read(fds[0], &r, sizeof r) == sizeof r) {
        waitpid(pid, nullptr, 0);
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        r = Result();
    }
    close(fds[0]);
    return r;
}

// The worst accepted: `nodes` prefixed elements with a prefixed attribute each, whatever is left
// of `bytes` as one text. A guard without a node budget gets the same count.
QByteArray worstAccepted(int nodes, int bytes)
{
    const QByteArray unit = "<p:a p:b=\"\"/>";
    QByteArray xml = "<R xmlns:p=\"urn:p\">" + unit.repeated(qMax(0, nodes / 2 - 2));
    if (xml.size() > bytes) // never the case: the budget's nodes fit the size cap
        return xml;
    xml += QByteArray(qMax(0, bytes - xml.size() - 4), 'x');
    return xml + "</R>";
}

// The `i`th prefix (0: the default namespace) the worst accepted documents declare, with its
// namespace name: `longPrefix`, as long as the guard allows, else short; the name always as long
// as it allows. Of equal length, told apart only at their ends: the document parser compares
// prefixes, and the names of the attributes of one element, character by character.
QByteArray prefix(int i, bool longPrefix)
{
    const QByteArray n = QByteArray::number(i);
    return longPrefix ? QByteArray(MaxXmlNamespacePrefixLength - n.size(), 'p') + n : "p" + n;
}

QByteArray declaration(int i, bool longPrefix)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray name = QByteArray(MaxXmlNamespaceNameLength - n.size(), 'u') + n;
    return (i == 0 ? QByteArray(" xmlns") : " xmlns:" + prefix(i, longPrefix)) + "=\"" + name + "\"";
}

// The worst accepted with namespace processing: every prefix the guard lets a document declare,
// as long as it allows, on the root or one a level down the depth, then empty prefixed elements
// to the node budget, the rest of `bytes` as one text. The document parser goes through every
// prefix in scope at the end of every element.
QByteArray prefixesInScope(bool spread, int bytes)
{
    QByteArray open;
    QByteArray close;
    int nodes = 0;
    for (int i = 0; i < MaxXmlNamespacePrefixes; ++i) {
        if (i == 0 || spread) {
            open += "<n";
            close += "</n>";
            ++nodes;
        }
        open += declaration(i, true);
        ++nodes;
        if (i == MaxXmlNamespacePrefixes - 1 || spread)
            open += ">";
    }
    const QByteArray unit = "<" + prefix(1, true) + ":a/>";
    QByteArray xml = open + unit.repeated(MaxXmlNodes - nodes - 1);
    return xml + QByteArray(qMax(0, bytes - xml.size() - close.size()), 'x') + close;
}

// Every prefix the guard allows declared on the root, then elements with as many attributes as
// a tag may have, each in another namespace than the one before, to the node budget: the parser
// compares the namespace name of each attribute of an element with those of the ones before.
QByteArray namespacedAttributes()
{
    QByteArray xml = "<R";
    for (int i = 0; i < MaxXmlNamespacePrefixes; ++i)
        xml += declaration(i, false);
    xml += ">";
    QByteArray unit = "<a";
    for (int j = 0; j < MaxXmlAttributes; ++j)
        unit += " " + prefix(1 + j % (MaxXmlNamespacePrefixes - 1), false) + ":a" + QByteArray::number(j) + "=\"\"";
    unit += "/>";
    return xml + unit.repeated((MaxXmlNodes - MaxXmlNamespacePrefixes) / (MaxXmlAttributes + 1) - 1) + "</R>";
}

// Every prefix the guard allows declared again on every element, to the node budget or the size
// cap.
QByteArray prefixesOnEveryElement()
{
    QByteArray unit = "<" + prefix(1, true) + ":a";
    for (int i = 0; i < MaxXmlNamespacePrefixes; ++i)
        unit += declaration(i, true);
    unit += "/>";
    const int count = qMin(MaxXmlNodes / (MaxXmlNamespacePrefixes + 1) - 1, int((MaxXmlBytes - 7) / unit.size()));
    return "<R>" + unit.repeated(count) + "</R>";
}

} // namespace

int main(int argc, char** argv)
{
    const int timeout = argc > 1 ? std::atoi(argv[1]) : 120;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    constexpr int MiB = 1024 * 1024;
    const int maxBytes = int(MaxXmlBytes);
    QVector<Case> cases = {
        {"one tag, 100,000 attributes (989 KB)", [] { return HostileXml::manyAttributes(100000); }, false},
        {"one tag, attributes to 1 MiB", [] { return HostileXml::manyAttributes(105000); }, true},
        {"<a/> to 16 MiB", [] { return HostileXml::smallNodes(16 * MiB, "<a/>"); }, false},
        {"<a/>x to 16 MiB", [] { return HostileXml::smallNodes(16 * MiB, "<a/>x"); }, true},
        {"<p:a/> to 16 MiB, namespaces", [] { return HostileXml::smallNodes(16 * MiB, "<p:a/>"); }, true},
        {"<a/>x to 4 MiB", [] { return HostileXml::smallNodes(4 * MiB, "<a/>x"); }, false},
        {"<p:a/>x to 4 MiB, namespaces", [] { return HostileXml::smallNodes(4 * MiB, "<p:a/>x"); }, true},
        {"one text to the size cap", [maxBytes] { return "<R>" + QByteArray(maxBytes - 7, 'x') + "</R>"; }, true},
        {"worst accepted: node budget, size cap, ns", [maxBytes] { return worstAccepted(MaxXmlNodes, maxBytes); }, true},
        {"worst accepted: node budget, size cap", [maxBytes] { return worstAccepted(MaxXmlNodes, maxBytes); }, false},
        {"61 levels of 127 prefixes, 300 elements, ns", [] { return "<R>" + HostileXml::namespacePrefixes() + "</R>"; },
         true},
        {"worst accepted: prefixes on the root, ns", [maxBytes] { return prefixesInScope(false, maxBytes); }, true},
        {"worst accepted: prefixes down the depth, ns", [maxBytes] { return prefixesInScope(true, maxBytes); }, true},
        {"worst accepted: prefixes on every element, ns", [] { return prefixesOnEveryElement(); }, true},
        {"worst accepted: namespaced attributes, ns", [] { return namespacedAttributes(); }, true},
    };
    for (const BenchXmlReaders::Row& row : BenchXmlReaders::rows())
        cases.append({QStringLiteral("%1: %2").arg(QLatin1String(row.reader), QLatin1String(row.document)), row.build,
                      false, row.place, row.read});

    std::printf("%-78s %8s %9s %7s %8s %8s\n", "guard, then reader: document", "verdict", "ms", "/1 s", "peak MB",
                "/400 MB");
    double worstTime = 0;
    double worstMemory = 0;
    QString worstTimeRow;
    QString worstMemoryRow;
    for (const Case& c : cases) {
        if (!c.name.contains(only))
            continue;
        const QByteArray name = c.name.toUtf8();
        const Result r = runInChild(c, timeout, argc, argv);
        if (!r.finished) {
            std::printf("%-78s %8s %9s %7s %8s %8s\n", name.constData(), "timeout", ">timeout", "-", "-", "-");
            worstTime = qMax(worstTime, timeout * 1000 / LimitMs);
            continue;
        }
        std::printf("%-78s %8s %9.1f %7.3f %8.1f %8.3f%s%s\n", name.constData(), r.accepted ? "read" : "refused", r.ms,
                    r.ms / LimitMs, r.peakMb, r.peakMb / LimitMb, r.step[0] ? "  longest step: " : "", r.step);
        std::fflush(stdout);
        if (r.ms / LimitMs > worstTime)
            worstTimeRow = c.name;
        if (r.peakMb / LimitMb > worstMemory)
            worstMemoryRow = c.name;
        worstTime = qMax(worstTime, r.ms / LimitMs);
        worstMemory = qMax(worstMemory, r.peakMb / LimitMb);
    }
    std::printf("worst ratio: time %.3f of 1 s (%s), memory %.3f of 400 MB (%s)\n(node budget %d, attributes per tag %d, "
                "namespace prefixes %d)\n",
                worstTime, worstTimeRow.toUtf8().constData(), worstMemory, worstMemoryRow.toUtf8().constData(),
                MaxXmlNodes, MaxXmlAttributes, MaxXmlNamespacePrefixes);
    return worstTime <= 1 && worstMemory <= 1 ? 0 : 1;
}
