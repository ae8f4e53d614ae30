#ifndef HOSTILEXML_H
#define HOSTILEXML_H

// XML documents that declare things in a document type, or make the readers work or build far
// beyond any real file, as a hostile server or a planted file would, each small enough for the
// size caps (smallNodes as large as it is asked to be). Header only: the guard's own test and the readers'
// tests share them.

#include <QByteArray>

namespace HostileXml {

// A content model nested `levels` deep around the root's declaration; the document parser
// recurses once per level.
inline QByteArray nestedContentModel(int levels = 75000, const QByteArray& root = "R")
{
    return "<!DOCTYPE " + root + " [ <!ELEMENT " + root + " " + QByteArray(levels, '(') + "a" + QByteArray(levels, ')')
        + "> ]><" + root + "/>";
}

// One entity of 4,000 characters referenced 300,000 times (some 900 KB): 1.2 billion characters
// once expanded. `inside` stands before the references, in the root element.
inline QByteArray entityAmplifier(const QByteArray& root = "R", const QByteArray& inside = QByteArray())
{
    return "<!DOCTYPE " + root + " [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><" + root + ">" + inside
        + QByteArray("&e;").repeated(300000) + "</" + root + ">";
}

// "Billion laughs": ten levels of entities, each referring ten times to the one below.
inline QByteArray nestedEntities()
{
    QByteArray xml = "<!DOCTYPE R [<!ENTITY a0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        xml += "<!ENTITY a" + QByteArray::number(i) + " \"" + ("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    return xml + "]><R>&a9;</R>";
}

// The same with parameter entities, expanded inside the subset itself.
inline QByteArray parameterEntities()
{
    QByteArray xml = "<!DOCTYPE R [<!ENTITY % p0 \"" + QByteArray(40, 'x') + "\">";
    for (int i = 1; i < 10; ++i)
        xml += "<!ENTITY % p" + QByteArray::number(i) + " \"" + ("&#37;p" + QByteArray::number(i - 1) + ";").repeated(10)
            + "\">";
    return xml + "%p9;<!ENTITY big \"%p9;\">]><R>&big;</R>";
}

// An internal subset of some `bytes` bytes of element declarations.
inline QByteArray hugeSubset(int bytes)
{
    QByteArray xml = "<!DOCTYPE R [";
    for (int i = 0; xml.size() < bytes; ++i)
        xml += "<!ELEMENT e" + QByteArray::number(i) + " ANY>";
    return xml + "]><R/>";
}

// An internal subset whose attribute default refers to a large entity 250,000 times: the stream
// reader reads a document type whole, expanding this, before it objects to its place.
inline QByteArray amplifyingSubset()
{
    return "[<!ENTITY e \"" + QByteArray(4000, 'x') + "\"><!ATTLIST R a CDATA \"" + QByteArray("&e;").repeated(250000)
        + "\">]";
}

// One start tag with `count` attributes (100,000 make some 989 KB): the stream reader compares
// each attribute with every earlier one of its tag.
inline QByteArray manyAttributes(int count = 100000, const QByteArray& root = "R")
{
    QByteArray xml = "<" + root;
    for (int i = 0; i < count; ++i)
        xml += " a" + QByteArray::number(i) + "=\"\"";
    return xml + "/>";
}

// `bytes` bytes of small nodes, `unit` after `unit`, under `root`: every few bytes a node the
// document parser builds at a few hundred bytes each. A unit with a prefix ("<p:a/>") has its
// namespace declared on the root.
inline QByteArray smallNodes(int bytes, const QByteArray& unit = "<a/>", const QByteArray& root = "R")
{
    const QByteArray open = "<" + root + (unit.contains(':') ? " xmlns:p=\"urn:p\">" : ">");
    const QByteArray close = "</" + root + ">";
    const int count = qMax(0, int((bytes - open.size() - close.size()) / unit.size()));
    return open + unit.repeated(count) + close;
}

// `levels` nested elements declaring `perLevel` namespace prefixes each (each tag within the
// attribute cap), around `uses` small elements that use one: some 160 KB with the defaults, within
// every other cap. The document parser, reading with namespace processing, goes through every
// prefix in scope twice at the end of every element: this takes it some 17 s. A fragment, for the
// caller to put inside its own document, two levels deep at most (it adds `levels` + 1 to the
// depth, which the defaults leave within the depth limit).
inline QByteArray namespacePrefixes(int levels = 61, int perLevel = 127, int uses = 300)
{
    QByteArray open;
    int prefix = 0;
    for (int level = 0; level < levels; ++level) {
        open += "<n";
        for (int i = 0; i < perLevel; ++i, ++prefix)
            open += " xmlns:q" + QByteArray::number(prefix) + "=\"urn:q\"";
        open += ">";
    }
    return open + QByteArray("<q0:a q0:b=\"\"/>").repeated(uses) + QByteArray("</n>").repeated(levels);
}

// A reader's own elements nested around one value: `open` `levels` times, `inner`, then `close`
// `levels` times. With the reader's element names, `levels` up to what the depth cap leaves and
// `inner` a text that fills the size cap (capText), this is the document that makes a reader
// taking every descendant, or a subtree's text, do its work once per level.
inline QByteArray nested(const QByteArray& open, const QByteArray& inner, const QByteArray& close, int levels)
{
    return open.repeated(levels) + inner + close.repeated(levels);
}

// The text that brings a document of `otherBytes` bytes to `capBytes` (the size cap of the
// guard and of every reader is 4 MiB): `unit` repeated, cut to fit.
inline QByteArray capText(int otherBytes, const QByteArray& unit = "1.", int capBytes = 4 * 1024 * 1024)
{
    const int size = qMax(0, capBytes - otherBytes);
    return unit.repeated(size / unit.size() + 1).left(size);
}

} // namespace HostileXml

#endif // HOSTILEXML_H
