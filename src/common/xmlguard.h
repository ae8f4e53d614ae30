#ifndef XMLGUARD_H
#define XMLGUARD_H

#include <QByteArray>
#include <QString>

class QDomDocument;

// Every XML document the program reads from outside (downloads, the per-user files, files the
// user picks) is parsed through here, never by QDomDocument::setContent directly. The document
// parser takes stack for every level of nesting: a few hundred kilobytes of nested elements
// would exhaust it and end the program. So the nesting is measured first with a streaming read,
// which holds no more than the open tags, and a document nested deeper than any real one, with
// more nodes than any real one, or larger than any real one, is refused like one that does not
// parse. Before that, a plain scan refuses a start tag with more attributes than any real one
// (the stream itself would take minutes over it), and every markup declaration (a document type
// with an internal subset, entities, content models): no file of the program has one, and both
// parsers would expand the entities without a total limit or recurse into the content models
// before the depth could be measured. The same scan refuses a document that declares more
// namespace prefixes, or longer ones, than any real one (see MaxXmlNamespacePrefixes).
// `<!DOCTYPE Name>`, with or without an external identifier (never fetched), is accepted.
// Bytes are decoded here once (UTF-8 unless a byte-order mark or the XML declaration says
// otherwise), and the scan, the measure and the parser all read that one text. Widget-free.

// Far above any document the program reads (the deepest, the settings file with its copies of
// catalogue entries, has 7 levels).
constexpr int MaxXmlDepth = 64;
// The largest document parsed: the caps of the readers (per-user files, downloads) are no larger.
// The document parser takes a few tenths of a second for each 4 MB however simple the text,
// and the largest real file, the shipped timing catalogue, has some 140 KB.
constexpr qint64 MaxXmlBytes = 4 * 1024 * 1024;
// The most attributes one start tag may have. The stream reader compares every attribute of a
// tag with every earlier one, so the work grows with the square of their number: 100,000 on one
// tag take it half a minute. No tag of any file of the program has more than a handful.
constexpr int MaxXmlAttributes = 128;
// The most nodes (elements, attributes, texts, comments, instructions; text of nothing but
// whitespace is not counted) a document may have: the document parser builds each at a few
// hundred bytes and a microsecond or two, so 16 MB of "<a/>" took it past a gigabyte and ten
// seconds. The largest real file, the shipped timing catalogue, has some 12,000 of them, and a
// custom timing added to it some 50: room for well over a thousand of them. The other files do
// not grow in nodes with use: the statistics keep one element per key (their counts and lists
// grow as text), the settings one element per setting.
constexpr int MaxXmlNodes = 100000;
// The most namespace prefixes (the default namespace counts as one) a document may declare,
// however often each is declared again. The document parser, reading with namespace processing
// (the appcast), lists every prefix in scope twice at the end of every element and looks each of
// the first list up in the second: 62 nested elements declaring 127 prefixes each, then 300
// small elements, took it 18 s, and at the other caps it takes hours. Declaring a prefix again
// adds nothing to that list. No file of the program declares one; an appcast declares one to
// three. At these limits the worst document the other caps let through takes a few tenths of a
// second (bench_xmlguard).
constexpr int MaxXmlNamespacePrefixes = 16;
// The longest prefix and namespace name (the value of the declaration, as written) a document
// may declare. Looking one list of prefixes up in the other compares prefixes of equal length
// character by character, as the parser does with the namespace names of two attributes of one
// element: 24 prefixes of 100,000 characters would take it minutes. Real ones have a few
// characters and a name of a few dozen.
constexpr int MaxXmlNamespacePrefixLength = 32;
constexpr int MaxXmlNamespaceNameLength = 256;

// The longest message (in characters, within its quotes) the guard hands out for a document it
// or the parser refused. The parsers' messages quote the document ("<img src=...> is an invalid
// encoding name."), and they reach message boxes: a document could make one as long as itself.
constexpr int MaxXmlMessageLength = 300;

// A parser's message as the guard hands it out: in double quotes, so where it starts and ends is
// plain to a reader of the sentence around it, and cut to MaxXmlMessageLength (the cut marked).
QString quotedXmlMessage(const QString& message);

// As QDomDocument::setContent, with the guard in front. When the guard refuses the document,
// `doc` is left as it was and `message`, `line` and `column` (when given) say why, as the
// parser's own would for a malformed document. Every message, the guard's and the parser's, is
// quoted and cut (quotedXmlMessage).
bool parseXmlGuarded(QDomDocument& doc, const QByteArray& bytes, bool namespaceProcessing = false,
                     QString* message = nullptr, int* line = nullptr, int* column = nullptr);
bool parseXmlGuarded(QDomDocument& doc, const QString& text, bool namespaceProcessing = false,
                     QString* message = nullptr, int* line = nullptr, int* column = nullptr);

// Whether the guard lets `bytes` through to the parser (the size, the declarations, the
// attributes of each tag, the namespace prefixes, the depth, the nodes, and the stream's view of
// well-formedness), without building the document; when not, `message` says why (quoted and
// cut, as above). For the
// writers of files the program reads back: a file its own reader would refuse is never written.
bool xmlPassesGuard(const QByteArray& bytes, QString* message = nullptr);

#endif // XMLGUARD_H
