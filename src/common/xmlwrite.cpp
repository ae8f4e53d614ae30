#include "xmlwrite.h"

#include "xmlguard.h"
#include "xmlread.h"

#include <QDomDocument>
#include <QHash>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <iconv.h>

namespace {

// The longest encoding name a refusal quotes (real ones have a dozen characters).
constexpr int MaxQuotedEncodingName = 40;

bool isXmlDeclaration(const QDomNode& node)
{
    return node.isProcessingInstruction() && node.nodeName() == QLatin1String("xml");
}

// The position of the first character of `text` that XML cannot hold (a control character other
// than tab, line feed and carriage return, U+FFFE, U+FFFF, half of a surrogate pair), or -1.
int firstNonXmlChar(QStringView text)
{
    const int size = int(text.size());
    for (int i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0xD800)
            continue;
        if (c < 0x20) {
            if (c != 0x9 && c != 0xA && c != 0xD)
                return i;
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 == size || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return i;
            ++i;
        } else if (QChar::isLowSurrogate(c) || c >= 0xFFFE) {
            return i;
        }
    }
    return -1;
}

// The code point at `i` of `text` (a text XML can hold: surrogates come in pairs), and `i` moved
// past it.
char32_t codePointAt(QStringView text, int* i)
{
    const QChar c = text[*i];
    ++*i;
    if (c.isHighSurrogate() && *i < text.size() && text[*i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[(*i)++]);
    return c.unicode();
}

bool isNameStartChar(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
           || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D)
           || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
           || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c)
{
    return isNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7
           || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Whether `name` is an XML name (the names of elements, attributes, instructions, entities and the
// document type): QDom makes a node of any text it is given.
bool isXmlName(QStringView name)
{
    if (name.isEmpty() || firstNonXmlChar(name) >= 0)
        return false;
    int i = 0;
    if (!isNameStartChar(codePointAt(name, &i)))
        return false;
    while (i < name.size()) {
        if (!isNameChar(codePointAt(name, &i)))
            return false;
    }
    return true;
}

bool isWhitespace(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    });
}

// The characters a public identifier may hold.
bool isPublicIdChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' || u == '\r'
           || u == '\n' || QStringView(u"-'()+,./:=?;!*#@$_%").contains(c);
}

// The encoding a document declares, and how its text becomes bytes in it. A document that declares
// none is written in UTF-8, as a reader reads it. Readers decode a file by its byte-order mark or
// its declaration, so a file is written in the encoding it declares: a text or attribute value's
// character that encoding cannot hold is written as a character reference; in a name, a comment, a
// CDATA section, an instruction or the document type, where no reference can stand, it is refused.
class Encoding
{
public:
    // From the data of the document's XML declaration; false with why when no reader would take
    // the declaration or the encoding it names is not one the program can write.
    bool declare(const QString& declaration, QString* why)
    {
        // As the guard reads a declaration: the stream reader, which knows the encodings Qt
        // decodes, as the guard does. Its data cannot end the declaration early (instructions are
        // checked for "?>" before they are written).
        QXmlStreamReader reader(QStringLiteral("<?xml ") + declaration + QStringLiteral("?><a/>"));
        reader.setNamespaceProcessing(false);
        if (reader.readNext() != QXmlStreamReader::StartDocument || reader.hasError()) {
            *why = QStringLiteral("the XML declaration is not one a reader takes (%1)")
                       .arg(quotedXmlMessage(reader.errorString()));
            return false;
        }
        m_standalone = reader.isStandaloneDocument();
        const QString name = reader.documentEncoding().toString();
        if (name.isEmpty())
            return true;
        m_name = XmlRead::cut(name, MaxQuotedEncodingName);
        m_codec = QTextCodec::codecForName(name.toLatin1());
        if (!m_codec) {
            *why = QStringLiteral("the document declares the encoding \"%1\", which cannot be written").arg(m_name);
            return false;
        }
        switch (m_codec->mibEnum()) {
        case 106: // UTF-8
            m_codec = nullptr;
            break;
        case 1013: case 1014: case 1015: case 1017: case 1018: case 1019: case 114: // UTF-16, UTF-32, GB18030
            break;
        default:
            m_partial = true;
            m_iconv = openIconv(name, m_codec);
            break;
        }
        return true;
    }

    bool standalone() const { return m_standalone; }
    const QString& name() const { return m_name; }

    // Whether every character of `text` (one XML can hold) can be written in this encoding as it
    // stands.
    bool holds(QStringView text) const
    {
        if (!m_partial)
            return true;
        for (int i = 0; i < text.size();) {
            if (!holds(codePointAt(text, &i)))
                return false;
        }
        return true;
    }

    // Whether every character beyond U+FFFF of `text` (one XML can hold) is held by the encoding.
    // Qt's document parser, the program's reader, reads a reference to such a character as another
    // one (U+1F600 as U+F600): a reference cannot stand for it.
    bool holdsBeyondBmp(QStringView text) const
    {
        if (!m_partial)
            return true;
        for (int i = 0; i < text.size();) {
            const char32_t c = codePointAt(text, &i);
            if (c > 0xFFFF && !holds(c))
                return false;
        }
        return true;
    }

    // `text` (the document written, of characters XML can hold) in this encoding, a character
    // reference for each character it cannot hold (only values can hold such a character: the
    // rest was refused); empty with why when the codec does not give the text back from its bytes.
    QByteArray bytes(const QString& text, QString* why) const
    {
        if (!m_codec)
            return text.toUtf8();
        QString written;
        if (m_partial) {
            int held = 0; // the characters before `held` are in `written`
            for (int i = 0; i < text.size();) {
                const int at = i;
                const char32_t c = codePointAt(text, &i);
                if (holds(c))
                    continue;
                if (written.isEmpty())
                    written.reserve(text.size() + text.size() / 4);
                written.append(QStringView(text).mid(held, at - held));
                appendReference(&written, c);
                held = i;
            }
            if (held > 0)
                written.append(QStringView(text).mid(held));
        }
        if (written.isEmpty())
            written = text;
        // A byte-order mark first where the encoding has one (UTF-16, UTF-32): the guard decodes
        // by it, and by nothing else for these.
        const QByteArray bytes = m_codec->fromUnicode(written);
        QString back = m_codec->toUnicode(bytes);
        if (back.startsWith(QChar(0xFEFF)))
            back.remove(0, 1);
        if (back != written) {
            *why = QStringLiteral("the encoding \"%1\" does not give back what is written in it").arg(m_name);
            return QByteArray();
        }
        return bytes;
    }

private:
    static void appendReference(QString* text, char32_t c)
    {
        QChar reference[12] = {u'&', u'#', u'x'};
        int end = 3;
        for (int shift = 20; shift >= 0; shift -= 4) {
            const uint digit = (c >> shift) & 0xF;
            if (digit != 0 || end > 3 || shift == 0)
                reference[end++] = QLatin1Char("0123456789abcdef"[digit]);
        }
        reference[end++] = u';';
        text->append(reference, end);
    }

    bool holds(char32_t c) const
    {
        // Markup and the layout are ASCII: every encoding a reader can tell from its declaration
        // holds it (what the codec does not give back is refused in bytes()).
        if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r')
            return true;
        // What the codec said of each character, asked once.
        quint8* known = nullptr;
        if (c <= 0xFFFF) {
            if (m_bmp.empty())
                m_bmp.resize(0x10000);
            known = &m_bmp[c];
        } else {
            known = &m_beyondBmp[uint(c)];
        }
        if (*known == 0) {
            const char32_t one[] = {c};
            const QString character = QString::fromUcs4(one, 1);
            *known = m_codec->canEncode(character) && readBackAlike(m_codec->fromUnicode(character), c) ? 1 : 2;
        }
        return *known == 1;
    }

    // Qt's codecs give the bytes an encoding leaves undefined a character of their own (windows-1252's
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D are U+0081..., windows-874's 0xDB a private-use character), and
    // take that character back to the byte. Other readers refuse such a byte: libxml2 (xmllint) decodes
    // through the C library's iconv, which has them undefined, as Python's codecs do. A character is
    // written as it stands only where iconv, asked for the encoding the document declares, reads its
    // bytes back as it; else it is a reference. An encoding iconv does not know is Qt's alone.
    static std::shared_ptr<void> openIconv(const QString& declared, QTextCodec* codec)
    {
        for (const QByteArray& name : {declared.toLatin1(), codec->name()}) {
            const iconv_t cd = iconv_open("UTF-32LE", name.constData());
            if (cd != iconv_t(-1))
                return std::shared_ptr<void>(cd, [](void* open) { iconv_close(iconv_t(open)); });
        }
        return nullptr;
    }

    bool readBackAlike(const QByteArray& bytes, char32_t c) const
    {
        if (!m_iconv)
            return true;
        const iconv_t cd = iconv_t(m_iconv.get());
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        QByteArray in = bytes;
        char* inAt = in.data();
        size_t inLeft = size_t(in.size());
        char out[32];
        char* outAt = out;
        size_t outLeft = sizeof out;
        // A stateful decoder (windows-1255, windows-1258 combine a letter with a following mark)
        // hands a letter over only at the end of the input.
        if (iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == size_t(-1) || inLeft != 0
            || iconv(cd, nullptr, nullptr, &outAt, &outLeft) == size_t(-1))
            return false;
        if (outAt - out != 4)
            return false;
        const auto* u = reinterpret_cast<const unsigned char*>(out);
        return char32_t(u[0] | u[1] << 8 | u[2] << 16 | uint32_t(u[3]) << 24) == c;
    }

    QTextCodec* m_codec = nullptr; // null: UTF-8
    std::shared_ptr<void> m_iconv;  // the C library's decoder of the declared encoding, when it has one
    bool m_partial = false;        // some characters XML holds are not in the encoding
    bool m_standalone = false;
    QString m_name;
    mutable std::vector<quint8> m_bmp; // per character: 0 not asked yet, 1 held, 2 not
    mutable QHash<uint, quint8> m_beyondBmp;
};

// A public or system identifier quoted as QDom quotes it: in single quotes unless it holds one.
QString quotedIdentifier(const QString& id)
{
    const QChar quote = id.contains(QLatin1Char('\'')) ? QLatin1Char('"') : QLatin1Char('\'');
    return quote + id + quote;
}

// Writes the nodes of a document in QDom's layout. A node's whitespace depends, as in QDom, on
// whether the nodes beside it are texts (CDATA sections count as texts): no indentation is put
// before an element or comment that follows a text, nor a line break after an element, comment or
// instruction that a text follows, so that no text gains whitespace.
// The first refusal stops the writing; what was written is then of no use.
class DomStreamWriter
{
public:
    DomStreamWriter(int indent, const Encoding& encoding, const QDomNode& declaration, bool entitiesDeclared)
        : m_out(&m_text)
        , m_indent(indent)
        , m_encoding(encoding)
        , m_declaration(declaration)
        , m_entitiesDeclared(entitiesDeclared)
    {
    }

    const QString& text() const { return m_text; }
    bool failed() const { return !m_refusal.isEmpty(); }
    // The first refusal; the stream's own, should it see what the checks here did not.
    QString refusal() const
    {
        return failed() || !m_out.hasError() ? m_refusal : QStringLiteral("a value holds a character that XML cannot hold");
    }
    void refuse(const QString& why)
    {
        if (m_refusal.isEmpty())
            m_refusal = why;
    }

    void documentType(const QDomDocumentType& type)
    {
        if (type.isNull() || type.name().isEmpty())
            return;
        const QString name = type.name();
        if (!isXmlName(name))
            return refuse(QStringLiteral("the document type's name is not an XML name"));
        QString dtd = QStringLiteral("<!DOCTYPE ") + name;
        // QDom keeps a public identifier only beside a system identifier.
        const QString publicId = type.publicId();
        const QString systemId = type.systemId();
        if (!publicId.isNull() && !std::all_of(publicId.begin(), publicId.end(), isPublicIdChar))
            return refuse(QStringLiteral("the document type's public identifier holds a character it cannot hold"));
        if (!systemId.isNull()) {
            if (firstNonXmlChar(systemId) >= 0 || (systemId.contains(QLatin1Char('\'')) && systemId.contains(QLatin1Char('"'))))
                return refuse(QStringLiteral("the document type's system identifier holds a character it cannot hold"));
            dtd += publicId.isNull() ? QStringLiteral(" SYSTEM ") + quotedIdentifier(systemId)
                                     : QStringLiteral(" PUBLIC ") + quotedIdentifier(publicId) + QLatin1Char(' ')
                                           + quotedIdentifier(systemId);
        }
        if (!encodable(dtd, QStringLiteral("the document type")))
            return;
        m_out.writeDTD(dtd + QLatin1Char('>'));
        lineBreak();
    }

    // `top` and everything inside it, in document order, at the document's level.
    void tree(const QDomNode& top)
    {
        QDomNode node = top;
        int depth = 0;
        while (!failed()) {
            if (node.isElement() && node.hasChildNodes()) {
                startElement(node.toElement(), depth);
                node = node.firstChild();
                ++depth;
                continue;
            }
            if (node.isElement()) {
                startElement(node.toElement(), depth);
                endElement(node.toElement(), depth);
            } else {
                leaf(node, depth);
            }
            while (node != top && node.nextSibling().isNull()) {
                node = node.parentNode();
                --depth;
                endElement(node.toElement(), depth);
            }
            if (node == top)
                return;
            node = node.nextSibling();
        }
    }

    // White space between the nodes of the document, as it stands (no reference may stand there).
    void whitespace(const QString& text) { m_out.writeCharacters(text); }

private:
    void indentation(int depth)
    {
        if (m_indent > 0 && depth > 0)
            m_out.writeCharacters(QString(depth * m_indent, QLatin1Char(' ')));
    }

    void lineBreak() { m_out.writeCharacters(QStringLiteral("\n")); }

    // Whether `text` can be written as it stands in the document's encoding; refused when not.
    bool encodable(QStringView text, const QString& what)
    {
        if (m_encoding.holds(text))
            return true;
        refuse(QStringLiteral("%1 holds a character the encoding \"%2\" cannot hold").arg(what, m_encoding.name()));
        return false;
    }

    bool name(const QString& name, const QString& what)
    {
        if (isXmlName(name))
            return encodable(name, what);
        refuse(QStringLiteral("%1 is not an XML name").arg(what));
        return false;
    }

    // A text or attribute value: a character the encoding cannot hold is written as a reference,
    // but for one beyond U+FFFF, whose reference the program's reader would read as another.
    bool value(QStringView text)
    {
        if (firstNonXmlChar(text) >= 0) {
            refuse(QStringLiteral("a value holds a character that XML cannot hold"));
            return false;
        }
        if (m_encoding.holdsBeyondBmp(text))
            return true;
        refuse(QStringLiteral("a value holds a character beyond U+FFFF the encoding \"%1\" cannot hold")
                   .arg(m_encoding.name()));
        return false;
    }

    // The text of a comment, CDATA section or instruction: no reference can stand in it.
    bool literal(QStringView text, const QString& what)
    {
        if (firstNonXmlChar(text) < 0)
            return encodable(text, what);
        refuse(QStringLiteral("%1 holds a character that XML cannot hold").arg(what));
        return false;
    }

    void startElement(const QDomElement& element, int depth)
    {
        const QString elementName = element.nodeName();
        if (!name(elementName, QStringLiteral("an element's name")))
            return;
        // Qualified names as they stand: the program reads its files without namespace
        // processing, so a prefix is part of the name and a declaration a plain attribute. A node
        // made in a namespace declares it on itself, as QDom declares it.
        std::vector<std::pair<QString, QString>> attributes;
        if (!element.namespaceURI().isNull())
            attributes.emplace_back(element.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                               : QStringLiteral("xmlns:") + element.prefix(),
                                    element.namespaceURI());
        const QDomNamedNodeMap map = element.attributes();
        attributes.reserve(size_t(map.length()) + 1);
        for (int i = 0; i < map.length(); ++i) {
            const QDomAttr attribute = map.item(i).toAttr();
            attributes.emplace_back(attribute.nodeName(), attribute.value());
            if (!attribute.namespaceURI().isNull() && !attribute.prefix().isEmpty())
                attributes.emplace_back(QStringLiteral("xmlns:") + attribute.prefix(), attribute.namespaceURI());
        }
        // In the order of their names (QDom's changes from run to run); a declaration made twice
        // is written once, and a name given two values cannot be written at all.
        std::stable_sort(attributes.begin(), attributes.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (!element.previousSibling().isText())
            indentation(depth);
        m_out.writeStartElement(elementName);
        for (size_t i = 0; i < attributes.size(); ++i) {
            const auto& attribute = attributes[i];
            if (i > 0 && attribute.first == attributes[i - 1].first) {
                if (attribute.second == attributes[i - 1].second)
                    continue;
                return refuse(QStringLiteral("an element has two attributes of one name"));
            }
            if (!name(attribute.first, QStringLiteral("an attribute's name")) || !value(attribute.second))
                return;
            m_out.writeAttribute(attribute.first, attribute.second);
        }
        if (element.hasChildNodes() && !element.firstChild().isText() && m_indent != -1)
            lineBreak();
    }

    void endElement(const QDomElement& element, int depth)
    {
        if (failed())
            return;
        if (element.hasChildNodes() && !element.lastChild().isText())
            indentation(depth);
        m_out.writeEndElement(); // "/>" when nothing was written inside
        if (!element.nextSibling().isText() && m_indent != -1)
            lineBreak();
    }

    void leaf(const QDomNode& node, int depth)
    {
        switch (node.nodeType()) {
        case QDomNode::CDATASectionNode:
            // "]]>" inside is split over two sections by the stream.
            if (literal(node.nodeValue(), QStringLiteral("a CDATA section")))
                m_out.writeCDATA(node.nodeValue());
            break;
        case QDomNode::TextNode:
            if (value(node.nodeValue()))
                text(node.nodeValue());
            break;
        case QDomNode::CommentNode:
            comment(node, depth);
            break;
        case QDomNode::ProcessingInstructionNode:
            instruction(node.toProcessingInstruction());
            break;
        case QDomNode::EntityReferenceNode:
            entityReference(node.nodeName());
            break;
        default: // nothing else stands among the children of a document or an element
            break;
        }
    }

    void comment(const QDomNode& node, int depth)
    {
        const QString comment = node.nodeValue();
        if (!literal(comment, QStringLiteral("a comment")))
            return;
        if (comment.contains(QLatin1String("--")))
            return refuse(QStringLiteral("a comment holds \"--\""));
        if (!node.previousSibling().isText())
            indentation(depth);
        // A comment ending in "-" would end in "--->", which no parser takes: a space ends it, as
        // QDom ends it.
        m_out.writeComment(comment.endsWith(QLatin1Char('-')) ? comment + QLatin1Char(' ') : comment);
        if (!node.nextSibling().isText())
            lineBreak();
    }

    // As QDom, an instruction starts where the node before it ends and a line break follows it;
    // but not before a text: that text would gain the line break at every save.
    void instruction(const QDomProcessingInstruction& instruction)
    {
        const QString target = instruction.target();
        const QString data = instruction.data();
        if (!name(target, QStringLiteral("a processing instruction's name"))
            || !literal(data, QStringLiteral("a processing instruction")))
            return;
        if (target.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0 && instruction != m_declaration)
            return refuse(QStringLiteral("a processing instruction is named \"%1\", which only the XML declaration at "
                                         "the start of a document may be").arg(target));
        if (data.contains(QLatin1String("?>")))
            return refuse(QStringLiteral("a processing instruction holds \"?>\""));
        m_out.writeProcessingInstruction(target, data);
        if (!instruction.nextSibling().isText())
            lineBreak();
    }

    // A reference to an entity of the document type's external part: a reader cannot know what
    // it holds, but takes it when there is such a part (and the document does not declare itself
    // standalone); otherwise only the five entities every reader knows.
    void entityReference(const QString& entity)
    {
        static const QStringList predefined{QStringLiteral("lt"), QStringLiteral("gt"), QStringLiteral("amp"),
                                            QStringLiteral("apos"), QStringLiteral("quot")};
        if (!name(entity, QStringLiteral("an entity reference's name")))
            return;
        if (!m_entitiesDeclared && !predefined.contains(entity))
            return refuse(QStringLiteral("an entity reference names an entity the document does not declare"));
        m_out.writeEntityReference(entity);
    }

    // The stream writes a carriage return in a text as it stands, which a reader takes as a line
    // feed: it is written as a reference, as QDom writes it. The start tag before the text is
    // closed even when the text is empty, as in QDom's "<a></a>".
    void text(const QString& value)
    {
        int from = 0;
        for (int cr = value.indexOf(QLatin1Char('\r')); cr >= 0; cr = value.indexOf(QLatin1Char('\r'), from)) {
            m_out.writeCharacters(value.mid(from, cr - from));
            m_out.writeEntityReference(QStringLiteral("#xd"));
            from = cr + 1;
        }
        m_out.writeCharacters(value.mid(from));
    }

    QString m_text;
    QXmlStreamWriter m_out;
    const int m_indent;
    const Encoding& m_encoding;
    const QDomNode m_declaration;
    const bool m_entitiesDeclared;
    QString m_refusal;
};

// Why the nodes of the document itself cannot stand as they are (one root element, and between
// the nodes nothing but white space), or empty.
QString misplacedNode(const QDomDocument& doc)
{
    int roots = 0;
    for (QDomNode node = doc.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && ++roots > 1)
            return QStringLiteral("the document has more than one root element");
        if (node.isCDATASection() || node.isEntityReference() || (node.isText() && !isWhitespace(node.nodeValue())))
            return QStringLiteral("the document holds text outside its root element");
    }
    return roots == 0 ? QStringLiteral("the document has no root element") : QString();
}

} // namespace

QByteArray xmlDocumentBytes(const QDomDocument& doc, int indent, QString* error)
{
    QString refusal = misplacedNode(doc);
    Encoding encoding;
    const QDomNode first = doc.firstChild();
    const QDomNode declaration = isXmlDeclaration(first) ? first : QDomNode();
    if (refusal.isEmpty() && !declaration.isNull()) {
        const QString data = declaration.nodeValue();
        // The instruction's own checks come first: its data must not end it early.
        if (firstNonXmlChar(data) < 0 && !data.contains(QLatin1String("?>")))
            encoding.declare(data, &refusal);
    }
    QByteArray bytes;
    if (refusal.isEmpty()) {
        const QDomDocumentType type = doc.doctype();
        const bool external = !type.isNull() && (!type.publicId().isNull() || !type.systemId().isNull());
        DomStreamWriter writer(indent, encoding, declaration, external && !encoding.standalone());
        // The document type stands before the first node that is not the XML declaration, as QDom
        // puts it.
        bool typeWritten = false;
        for (QDomNode node = first; !node.isNull() && !writer.failed(); node = node.nextSibling()) {
            if (!typeWritten && node != declaration) {
                writer.documentType(type);
                typeWritten = true;
            }
            if (node.isText())
                writer.whitespace(node.nodeValue());
            else
                writer.tree(node);
        }
        refusal = writer.refusal();
        if (refusal.isEmpty())
            bytes = encoding.bytes(writer.text(), &refusal);
    }
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return QByteArray();
    }
    return bytes;
}
