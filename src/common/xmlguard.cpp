#include "xmlguard.h"
#include "regularfile.h"
#include "xmlread.h"

#include <QDomDocument>
#include <QSet>
#include <QTextCodec>
#include <QXmlStreamReader>

namespace {

struct Verdict
{
    bool ok = true;
    QString message;
    int line = 0;
    int column = 0;
};

// A refusal at `pos` of `text`, with its line and column counted from 1 as the parsers count.
Verdict refusedAt(const QString& text, int pos, const QString& message)
{
    const int lineStart = pos > 0 ? text.lastIndexOf(QLatin1Char('\n'), pos - 1) + 1 : 0; // -1 would search from the end
    return {false, message, int(QStringRef(&text, 0, pos).count(QLatin1Char('\n'))) + 1, pos - lineStart + 1};
}

bool isXmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

int skipSpace(const QString& text, int pos)
{
    while (pos < text.size() && isXmlSpace(text.at(pos)))
        ++pos;
    return pos;
}

// Past a quoted literal starting at `pos`, or -1 when none starts there or it never ends.
int skipLiteral(const QString& text, int pos)
{
    if (pos >= text.size() || (text.at(pos) != QLatin1Char('"') && text.at(pos) != QLatin1Char('\'')))
        return -1;
    const int end = text.indexOf(text.at(pos), pos + 1);
    return end < 0 ? -1 : end + 1;
}

// Past a document type declaration without declarations of its own (`<!DOCTYPE Name>`, with or
// without a SYSTEM or PUBLIC identifier, which nothing here fetches) that starts at `pos`, or -1.
// `subset` tells whether the declaration went on with an internal subset.
int skipPlainDoctype(const QString& text, int pos, bool* subset)
{
    *subset = false;
    pos += 9; // "<!DOCTYPE"
    const int nameStart = skipSpace(text, pos);
    if (nameStart == pos)
        return -1;
    pos = nameStart;
    while (pos < text.size() && !isXmlSpace(text.at(pos)) && text.at(pos) != QLatin1Char('>')
           && text.at(pos) != QLatin1Char('[') && text.at(pos) != QLatin1Char('"') && text.at(pos) != QLatin1Char('\''))
        ++pos;
    if (pos == nameStart)
        return -1;
    pos = skipSpace(text, pos);
    int literals = 0;
    if (QStringRef(&text, pos, qMin(6, text.size() - pos)) == QLatin1String("SYSTEM"))
        literals = 1;
    else if (QStringRef(&text, pos, qMin(6, text.size() - pos)) == QLatin1String("PUBLIC"))
        literals = 2;
    if (literals) {
        pos += 6;
        for (int i = 0; i < literals; ++i) {
            pos = skipLiteral(text, skipSpace(text, pos));
            if (pos < 0)
                return -1;
        }
        pos = skipSpace(text, pos);
    }
    if (pos < text.size() && text.at(pos) == QLatin1Char('['))
        *subset = true;
    return pos < text.size() && text.at(pos) == QLatin1Char('>') ? pos + 1 : -1;
}

QString tooManyNodes()
{
    return QStringLiteral("more than %1 elements, attributes and texts").arg(MaxXmlNodes);
}

// The prefix an attribute declares when its value opens at `quote` in the tag whose '<' is at
// `tagStart`: "" for `xmlns`, "p" for `xmlns:p`; a null reference for any other attribute. The
// name is read back from the value, over the '=' and whatever white space stands around it.
QStringRef declaredPrefix(const QString& text, int tagStart, int quote)
{
    int pos = quote - 1;
    while (pos > tagStart && isXmlSpace(text.at(pos)))
        --pos;
    if (pos <= tagStart || text.at(pos) != QLatin1Char('='))
        return QStringRef();
    --pos;
    while (pos > tagStart && isXmlSpace(text.at(pos)))
        --pos;
    const int nameEnd = pos + 1;
    while (pos > tagStart && !isXmlSpace(text.at(pos)) && text.at(pos) != QLatin1Char('"')
           && text.at(pos) != QLatin1Char('\''))
        --pos;
    const QStringRef name(&text, pos + 1, nameEnd - pos - 1);
    if (name == QLatin1String("xmlns"))
        return QStringRef(&text, nameEnd, 0);
    if (name.startsWith(QLatin1String("xmlns:")))
        return name.mid(6);
    return QStringRef();
}

// The namespace declarations of a document, as far as the scan has read it.
struct Declarations
{
    QSet<QStringRef> prefixes; // each prefix once, however often declared
    int longestPrefix = 0;
    int longestName = 0; // of the namespace names (the values), as written
};

// Past the start tag whose '<' is at `pos`, counting the values of its attributes in
// `attributes` and stopping once they are more than any tag may have. Values are skipped whole,
// so a '>' in one does not end the tag. A '<' inside the tag ends the count there: the document
// is malformed and the stream reader says where. The namespaces the tag declares are added to
// `declarations`.
int skipStartTag(const QString& text, int pos, int* attributes, Declarations* declarations)
{
    *attributes = 0;
    const int tagStart = pos;
    for (++pos; pos < text.size() && *attributes <= MaxXmlAttributes; ++pos) {
        const QChar c = text.at(pos);
        if (c == QLatin1Char('>'))
            return pos + 1;
        if (c == QLatin1Char('<'))
            return pos;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            ++*attributes;
            const QStringRef prefix = declaredPrefix(text, tagStart, pos);
            const int end = text.indexOf(c, pos + 1);
            if (!prefix.isNull()) {
                declarations->prefixes.insert(prefix);
                declarations->longestPrefix = qMax(declarations->longestPrefix, prefix.size());
                declarations->longestName = qMax(declarations->longestName, (end < 0 ? text.size() : end) - pos - 1);
            }
            if (end < 0)
                return text.size();
            pos = end;
        }
    }
    return pos;
}

// Why the namespaces declared so far are more than the document parser may be given, or empty.
QString tooManyNamespaces(const Declarations& declarations)
{
    if (declarations.prefixes.size() > MaxXmlNamespacePrefixes)
        return QStringLiteral("more than %1 namespace prefixes declared").arg(MaxXmlNamespacePrefixes);
    if (declarations.longestPrefix > MaxXmlNamespacePrefixLength)
        return QStringLiteral("a namespace prefix longer than %1 characters").arg(MaxXmlNamespacePrefixLength);
    if (declarations.longestName > MaxXmlNamespaceNameLength)
        return QStringLiteral("a namespace name longer than %1 characters").arg(MaxXmlNamespaceNameLength);
    return QString();
}

// No file the program reads declares anything: declarations are what make the parsers expand
// entities without a total limit (a few hundred kilobytes grow into gigabytes) and recurse into
// content models (a deep one ends the program). Both parsers read a document type declaration
// whole, wherever it stands, before they tell whether it belongs there, so this plain scan
// refuses every markup declaration before either sees the document. What it accepts: comments,
// CDATA sections, processing instructions, and one `<!DOCTYPE Name>` (the program's own files
// carry one) ahead of the first element. Comments, CDATA and instructions are skipped whole, so
// nothing inside them counts; a document malformed before a declaration is refused by the
// parsers at that point, before they reach it.
// The same pass counts the attributes of each start tag: the stream reader's own work on a tag
// grows with the square of their number, so a tag with too many must be refused before it reads
// the tag at all. And it gathers the namespaces declared anywhere: the guard's stream
// reads without namespaces, so only here is their cost to the document parser seen.
Verdict scanMarkup(const QString& text)
{
    bool elementSeen = false;
    bool doctypeSeen = false;
    int nodes = 0; // elements and attributes: the stream counts the texts besides
    Declarations declarations;
    const auto skipTo = [&text](int from, const char* end, int endSize) {
        const int at = text.indexOf(QLatin1String(end, endSize), from);
        return at < 0 ? text.size() : at + endSize;
    };
    for (int pos = text.indexOf(QLatin1Char('<')); pos >= 0 && pos < text.size();
         pos = text.indexOf(QLatin1Char('<'), pos)) {
        const QStringRef rest = QStringRef(&text, pos, qMin(9, text.size() - pos));
        if (rest.startsWith(QLatin1String("<?"))) {
            pos = skipTo(pos + 2, "?>", 2);
        } else if (rest.startsWith(QLatin1String("<!--"))) {
            pos = skipTo(pos + 4, "-->", 3);
        } else if (rest.startsWith(QLatin1String("<![CDATA["))) {
            pos = skipTo(pos + 9, "]]>", 3);
        } else if (rest == QLatin1String("<!DOCTYPE") && !elementSeen && !doctypeSeen) {
            bool subset = false;
            const int end = skipPlainDoctype(text, pos, &subset);
            if (end < 0) {
                return refusedAt(text, pos, subset ? QStringLiteral("a document type with declarations of its own")
                                                   : QStringLiteral("a malformed document type declaration"));
            }
            doctypeSeen = true;
            pos = end;
        } else if (rest.startsWith(QLatin1String("<!"))) {
            return refusedAt(text, pos, QStringLiteral("a markup declaration out of place"));
        } else if (rest.startsWith(QLatin1String("</"))) {
            ++pos;
        } else {
            elementSeen = true;
            int attributes = 0;
            const int end = skipStartTag(text, pos, &attributes, &declarations);
            if (attributes > MaxXmlAttributes)
                return refusedAt(text, pos, QStringLiteral("a tag with more than %1 attributes").arg(MaxXmlAttributes));
            const QString namespaces = tooManyNamespaces(declarations);
            if (!namespaces.isEmpty())
                return refusedAt(text, pos, namespaces);
            nodes += 1 + attributes;
            if (nodes > MaxXmlNodes)
                return refusedAt(text, pos, tooManyNodes());
            pos = end;
        }
    }
    return {};
}

// Reads the whole document as a stream and stops at the first element past the depth limit, or
// at the first node past the node budget (an element counts with its attributes; every text,
// comment and instruction counts one). Text of nothing but whitespace is not counted: the parser
// keeps none of it, and there is at most one such text between two nodes that count.
// The stream is stricter than the document parser in some ways (an XML version other than 1.0,
// for one): whatever it refuses is refused, since the nesting behind the point where it stopped
// is unknown.
Verdict measure(const QString& text)
{
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false); // prefixes are the parser's business
    int depth = 0;
    int nodes = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > MaxXmlDepth) {
            return {false, QStringLiteral("elements nested deeper than %1 levels").arg(MaxXmlDepth),
                    int(reader.lineNumber()), int(reader.columnNumber())};
        }
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token != QXmlStreamReader::StartDocument && token != QXmlStreamReader::EndDocument
                   && !reader.isWhitespace()) {
            nodes += token == QXmlStreamReader::StartElement ? 1 + reader.attributes().size() : 1;
            if (nodes > MaxXmlNodes)
                return {false, tooManyNodes(), int(reader.lineNumber()), int(reader.columnNumber())};
        }
    }
    if (reader.hasError())
        return {false, reader.errorString(), int(reader.lineNumber()), int(reader.columnNumber())};
    return {};
}

// The text of an XML document given as bytes: UTF-8 unless a byte-order mark or the XML
// declaration says otherwise. The parser reads bytes that are not UTF-8 as U+FFFD and goes on,
// where the stream would stop, so the text is made here, once, and the checks and the parser all
// read that same text: no decoder of theirs can show them anything the checks did not see.
Verdict decode(const QByteArray& bytes, QString* text)
{
    if (xmlTextIsUtf8(bytes)) {
        *text = QString::fromUtf8(bytes);
    } else {
        const QTextCodec* codec = QTextCodec::codecForUtfText(bytes, nullptr); // a byte-order mark decides
        if (!codec) {
            // The XML declaration names the encoding; the stream reads no further than it here.
            QXmlStreamReader declaration(bytes);
            declaration.readNext();
            if (declaration.hasError())
                return {false, declaration.errorString(), int(declaration.lineNumber()), int(declaration.columnNumber())};
            codec = QTextCodec::codecForName(declaration.documentEncoding().toLatin1());
            if (!codec) {
                return {false, QStringLiteral("Encoding %1 is unsupported").arg(declaration.documentEncoding()),
                        int(declaration.lineNumber()), int(declaration.columnNumber())};
            }
        }
        *text = codec->toUnicode(bytes);
    }
    if (text->startsWith(QChar(0xFEFF)))
        text->remove(0, 1);
    return {};
}

Verdict tooLarge(qint64 size, const char* unit)
{
    return {false,
            QStringLiteral("%1 %2, more than the %3 an XML file may have").arg(size).arg(QLatin1String(unit)).arg(MaxXmlBytes),
            0, 0};
}

bool refuse(const Verdict& verdict, QString* message, int* line, int* column)
{
    if (message)
        *message = quotedXmlMessage(verdict.message);
    if (line)
        *line = verdict.line;
    if (column)
        *column = verdict.column;
    return false;
}

Verdict check(const QString& text)
{
    const Verdict verdict = scanMarkup(text);
    return verdict.ok ? measure(text) : verdict;
}

bool parseChecked(QDomDocument& doc, const QString& text, bool namespaceProcessing, QString* message, int* line,
                  int* column)
{
    const Verdict verdict = check(text);
    if (!verdict.ok)
        return refuse(verdict, message, line, column);
    if (doc.setContent(text, namespaceProcessing, message, line, column))
        return true;
    if (message)
        *message = quotedXmlMessage(*message);
    return false;
}

// The text of `bytes`, or why the guard refuses them before it reads any markup.
Verdict decodeWithin(const QByteArray& bytes, QString* text)
{
    if (bytes.size() > MaxXmlBytes)
        return tooLarge(bytes.size(), "bytes");
    return decode(bytes, text);
}

} // namespace

QString quotedXmlMessage(const QString& message)
{
    return QLatin1Char('"') + XmlRead::cut(message, MaxXmlMessageLength - 2) + QLatin1Char('"');
}

bool parseXmlGuarded(QDomDocument& doc, const QByteArray& bytes, bool namespaceProcessing, QString* message,
                     int* line, int* column)
{
    QString text;
    const Verdict verdict = decodeWithin(bytes, &text);
    if (!verdict.ok)
        return refuse(verdict, message, line, column);
    return parseChecked(doc, text, namespaceProcessing, message, line, column);
}

bool xmlPassesGuard(const QByteArray& bytes, QString* message)
{
    QString text;
    Verdict verdict = decodeWithin(bytes, &text);
    if (verdict.ok)
        verdict = check(text);
    return verdict.ok || refuse(verdict, message, nullptr, nullptr);
}

bool parseXmlGuarded(QDomDocument& doc, const QString& text, bool namespaceProcessing, QString* message, int* line,
                     int* column)
{
    if (text.size() > MaxXmlBytes)
        return refuse(tooLarge(text.size(), "characters"), message, line, column);
    return parseChecked(doc, text, namespaceProcessing, message, line, column);
}
