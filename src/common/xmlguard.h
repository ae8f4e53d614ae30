#ifndef XMLGUARD_H
#define XMLGUARD_H

#include <QByteArray>
#include <QString>

class QDomDocument;

// Every XML document the program reads from outside (downloads, the per-user files, files the
// user picks) is parsed through here, never by QDomDocument::setContent directly. The document
// parser takes stack for every level of nesting: a few hundred kilobytes of nested elements
// would exhaust it and end the program. So the nesting is measured first with a streaming read,
// which holds no more than the open tags, and a document nested deeper than any real one, or
// larger than any real one, is refused like one that does not parse. Before that, a plain scan
// refuses every markup declaration (a document type with an internal subset, entities, content
// models): no file of the program has one, and both parsers would expand the entities without a
// total limit or recurse into the content models before the depth could be measured.
// `<!DOCTYPE Name>`, with or without an external identifier (never fetched), is accepted.
// Bytes are decoded here once (UTF-8 unless a byte-order mark or the XML declaration says
// otherwise), and the scan, the measure and the parser all read that one text. Widget-free.

// Far above any document the program reads (the deepest, the settings file with its copies of
// catalogue entries, has 7 levels).
constexpr int MaxXmlDepth = 64;
// The largest document parsed: the caps of the readers (per-user files, downloads) are no larger.
constexpr qint64 MaxXmlBytes = 16 * 1024 * 1024;

// As QDomDocument::setContent, with the guard in front. When the guard refuses the document,
// `doc` is left as it was and `message`, `line` and `column` (when given) say why, as the
// parser's own would for a malformed document.
bool parseXmlGuarded(QDomDocument& doc, const QByteArray& bytes, bool namespaceProcessing = false,
                     QString* message = nullptr, int* line = nullptr, int* column = nullptr);
bool parseXmlGuarded(QDomDocument& doc, const QString& text, bool namespaceProcessing = false,
                     QString* message = nullptr, int* line = nullptr, int* column = nullptr);

#endif // XMLGUARD_H
