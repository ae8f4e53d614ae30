#include "xmlread.h"

#include <QDebug>

namespace XmlRead {

namespace {
// How many reasons the debug line of a read names before it only counts.
constexpr int NamedSkips = 3;

// The node after `node` in document order (pre-order, by the links between the nodes, so the
// depth costs no stack) that still stands inside `top`; a null node when there is none. Only
// elements are entered when `elementsOnly`.
QDomNode nextInside(QDomNode node, const QDomNode& top, bool elementsOnly)
{
    if (node.hasChildNodes() && (!elementsOnly || node.isElement()))
        return node.firstChild();
    while (!node.isNull() && node != top && node.nextSibling().isNull())
        node = node.parentNode();
    if (node.isNull() || node == top)
        return QDomNode();
    return node.nextSibling();
}

} // namespace

QList<QDomElement> children(const QDomElement& parent, const QString& name)
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name))
        list.append(e);
    return list;
}

QDomElement child(const QDomElement& from, const QStringList& path)
{
    QDomElement e = from;
    for (const QString& name : path) {
        if (e.isNull())
            break;
        e = e.firstChildElement(name);
    }
    return e;
}

QList<QDomElement> descendants(const QDomNode& from, const QString& name, int limit)
{
    QList<QDomElement> found;
    if (from.isNull())
        return found;
    for (QDomNode node = from.firstChild(); !node.isNull(); node = nextInside(node, from, false)) {
        if (node.isElement() && node.nodeName() == name) {
            found.append(node.toElement());
            if (limit > 0 && found.size() >= limit)
                break;
        }
    }
    return found;
}

QDomElement firstDescendant(const QDomNode& from, const QString& name)
{
    return descendants(from, name, 1).value(0);
}

Value leafText(const QDomElement& element, int maxLength, QString* text)
{
    text->clear();
    if (element.isNull())
        return Value::Missing;
    QString joined;
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            return Value::NotText;
        if (!n.isText()) // comments, processing instructions: not part of the text
            continue;
        const QString part = n.nodeValue();
        if (part.size() > maxLength - joined.size())
            return Value::TooLong;
        joined += part;
    }
    *text = joined;
    return Value::Ok;
}

Value wholeText(const QDomElement& element, int maxLength, QString* text)
{
    text->clear();
    if (element.isNull())
        return Value::Missing;
    QString joined;
    // The element's own nodes and those of the elements inside, in the order QDomElement::text()
    // joins them (entity references are not entered, as it does not enter them).
    for (QDomNode n = element.firstChild(); !n.isNull(); n = nextInside(n, element, true)) {
        if (!n.isText()) // CDATA sections are text nodes too
            continue;
        const QString part = n.nodeValue();
        const int room = maxLength - joined.size();
        if (part.size() > room) {
            joined += part.left(room);
            if (!joined.isEmpty() && joined.at(joined.size() - 1).isHighSurrogate()) // never half a character
                joined.chop(1);
            *text = joined;
            return Value::TooLong;
        }
        joined += part;
    }
    *text = joined;
    return Value::Ok;
}

QString refusal(Value value, const QString& element, int maxLength)
{
    switch (value) {
    case Value::NotText:
        return QStringLiteral("<%1> holds elements, not a value").arg(element);
    case Value::TooLong:
        return QStringLiteral("<%1> is longer than %2 characters").arg(element).arg(maxLength);
    case Value::Ok:
    case Value::Missing:
        break;
    }
    return QString();
}

Skips::Skips(const QString& what)
    : m_what(what)
{
}

Skips::~Skips()
{
    if (m_count > 0)
        qDebug().noquote() << summary();
}

void Skips::add(const QString& reason)
{
    if (m_first.size() < NamedSkips)
        m_first.append(reason);
    ++m_count;
}

bool Skips::add(Value value, const QString& element, int maxLength)
{
    const QString why = refusal(value, element, maxLength);
    if (why.isEmpty())
        return false;
    add(why);
    return true;
}

QString Skips::summary() const
{
    if (m_count == 0)
        return QString();
    QString line = QStringLiteral("%1: %2 %3 skipped (%4")
                       .arg(m_what)
                       .arg(m_count)
                       .arg(m_count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                       .arg(m_first.join(QStringLiteral("; ")));
    if (m_count > m_first.size())
        line += QStringLiteral("; ...");
    return line + QLatin1Char(')');
}

bool value(const QDomElement& element, int maxLength, QString* text, QString* why)
{
    *why = refusal(leafText(element, maxLength, text), element.tagName(), maxLength);
    return why->isEmpty();
}

QString value(const QDomElement& element, int maxLength, Skips& skips)
{
    QString text;
    skips.add(leafText(element, maxLength, &text), element.tagName(), maxLength);
    return text;
}

QString cut(const QString& text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    if (maxLength <= 0)
        return QString();
    int keep = maxLength - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) // never half a character
        --keep;
    return text.left(keep) + QChar(0x2026);
}

} // namespace XmlRead
