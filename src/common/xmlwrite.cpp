#include "xmlwrite.h"

#include <QDomDocument>
#include <QStringList>
#include <QXmlStreamWriter>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool isXmlDeclaration(const QDomNode& node)
{
    return node.isProcessingInstruction() && node.nodeName() == QLatin1String("xml");
}

// A public or system identifier quoted as QDom quotes it: in single quotes unless it holds one.
QString quotedIdentifier(const QString& id)
{
    const QChar quote = id.contains(QLatin1Char('\'')) ? QLatin1Char('"') : QLatin1Char('\'');
    return quote + id + quote;
}

// Writes the nodes of a document in QDom's layout. A node's whitespace depends, as in QDom, on
// whether the nodes beside it are texts (CDATA sections count as texts): no indentation is put
// before an element or comment that follows a text, nor a line break after one that a text
// follows, so that no text gains whitespace.
class DomStreamWriter
{
public:
    DomStreamWriter(QByteArray* bytes, int indent)
        : m_out(bytes)
        , m_indent(indent)
    {
        m_out.setCodec("UTF-8");
    }

    bool failed() const { return m_out.hasError(); }

    void documentType(const QDomDocumentType& type)
    {
        if (type.isNull() || type.name().isEmpty())
            return;
        QString dtd = QStringLiteral("<!DOCTYPE ") + type.name();
        if (!type.publicId().isNull()) {
            dtd += QStringLiteral(" PUBLIC ") + quotedIdentifier(type.publicId());
            if (!type.systemId().isNull())
                dtd += QLatin1Char(' ') + quotedIdentifier(type.systemId());
        } else if (!type.systemId().isNull()) {
            dtd += QStringLiteral(" SYSTEM ") + quotedIdentifier(type.systemId());
        }
        m_out.writeDTD(dtd + QLatin1Char('>'));
        lineBreak();
    }

    // `top` and everything inside it, in document order, at the document's level.
    void tree(const QDomNode& top)
    {
        QDomNode node = top;
        int depth = 0;
        for (;;) {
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

private:
    void indentation(int depth)
    {
        if (m_indent > 0 && depth > 0)
            m_out.writeCharacters(QString(depth * m_indent, QLatin1Char(' ')));
    }

    void lineBreak() { m_out.writeCharacters(QStringLiteral("\n")); }

    void startElement(const QDomElement& element, int depth)
    {
        if (!element.previousSibling().isText())
            indentation(depth);
        // Qualified names as they stand: the program reads its files without namespace
        // processing, so a prefix is part of the name and a declaration a plain attribute.
        m_out.writeStartElement(element.nodeName());
        // A node made in a namespace declares it on itself, as QDom declares it.
        if (!element.namespaceURI().isNull())
            m_out.writeAttribute(element.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                            : QStringLiteral("xmlns:") + element.prefix(),
                                 element.namespaceURI());
        const QDomNamedNodeMap map = element.attributes();
        std::vector<std::pair<QString, QDomAttr>> attributes;
        attributes.reserve(size_t(map.length()));
        for (int i = 0; i < map.length(); ++i) {
            const QDomAttr attribute = map.item(i).toAttr();
            attributes.emplace_back(attribute.nodeName(), attribute);
        }
        std::sort(attributes.begin(), attributes.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList declared{element.prefix()};
        for (const auto& named : attributes) {
            const QDomAttr& attribute = named.second;
            m_out.writeAttribute(named.first, attribute.value());
            const QString prefix = attribute.prefix();
            if (!attribute.namespaceURI().isNull() && !prefix.isEmpty() && !declared.contains(prefix)) {
                declared.append(prefix);
                m_out.writeAttribute(QStringLiteral("xmlns:") + prefix, attribute.namespaceURI());
            }
        }
        if (element.hasChildNodes() && !element.firstChild().isText() && m_indent != -1)
            lineBreak();
    }

    void endElement(const QDomElement& element, int depth)
    {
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
            m_out.writeCDATA(node.nodeValue());
            break;
        case QDomNode::TextNode:
            text(node.nodeValue());
            break;
        case QDomNode::CommentNode: {
            if (!node.previousSibling().isText())
                indentation(depth);
            // A comment ending in "-" would end in "--->", which no parser takes.
            const QString comment = node.nodeValue();
            m_out.writeComment(comment.endsWith(QLatin1Char('-')) ? comment + QLatin1Char(' ') : comment);
            if (!node.nextSibling().isText())
                lineBreak();
            break;
        }
        case QDomNode::ProcessingInstructionNode: {
            const QDomProcessingInstruction instruction = node.toProcessingInstruction();
            m_out.writeProcessingInstruction(instruction.target(), instruction.data());
            lineBreak();
            break;
        }
        case QDomNode::EntityReferenceNode:
            m_out.writeEntityReference(node.nodeName());
            break;
        default: // nothing else stands among the children of a document or an element
            break;
        }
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

    QXmlStreamWriter m_out;
    const int m_indent;
};

} // namespace

QByteArray xmlDocumentBytes(const QDomDocument& doc, int indent, QString* error)
{
    QByteArray bytes;
    DomStreamWriter writer(&bytes, indent);
    // The document type stands before the first node that is not the XML declaration, as QDom
    // puts it; a document with no such node is written without it, as QDom writes it.
    bool typeWritten = false;
    for (QDomNode node = doc.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!typeWritten && !isXmlDeclaration(node)) {
            writer.documentType(doc.doctype());
            typeWritten = true;
        }
        writer.tree(node);
    }
    if (writer.failed()) {
        if (error)
            *error = QStringLiteral("a value holds a character that XML cannot hold");
        return QByteArray();
    }
    return bytes;
}
