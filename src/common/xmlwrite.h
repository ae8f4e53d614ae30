#ifndef XMLWRITE_H
#define XMLWRITE_H

#include <QByteArray>
#include <QString>

class QDomDocument;

// Every XML document the program writes (the per-user settings and statistics files, the
// catalogues, a scaler's settings file, the statistics post) is turned into bytes here, never by
// QDomDocument::toByteArray or toString. Qt's own writer builds each text and attribute value by
// replacing one character at a time in a copy of it, so its time grows with the square of the
// characters it must escape in one value: 400,000 "<" in one text took it 3 s, 4 MB of '"' in one
// attribute more than five minutes, at every save of a file holding them. This one walks the
// document once, by the links between its nodes (no recursion: documents are nested to the
// guard's depth cap), and writes through QXmlStreamWriter, which escapes in linear time.
//
// The layout is QDom's (an XML declaration the document holds first, the document type, `indent`
// spaces a level, the same line breaks; -1 writes no line break between elements), so that parsing
// what is written here gives the document that parsing QDom's output gives. The bytes differ from
// QDom's only where that cannot show to a reader:
// - ">" and '"' are escaped in every text (QDom escapes ">" only after "]]", and '"' only in
//   attribute values); tabs, line feeds and carriage returns in attribute values are written as
//   "&#9;", "&#10;", "&#13;" (QDom: "&#x9;", "&#xa;", "&#xd;"), a carriage return in a text as
//   "&#xd;" as QDom writes it: a reader would see a raw one as a line feed;
// - the attributes of an element are written in the order of their names (QDom writes them in the
//   order of its hash table, which changes from run to run);
// - a processing instruction without data is written "<?name?>" (QDom: "<?name ?>");
// - "]]>" inside a CDATA section is split over two sections (QDom wrote it as it stood, and the
//   file did not parse again); the parser never makes such a section.
// A document type is written with its name and identifiers: its internal subset is not (the guard
// refuses every document that has one, so no document the program holds has one).
//
// A document holding a character that XML cannot hold (a control character other than tab, line
// feed and carriage return, U+FFFE, U+FFFF, half of a surrogate pair) in a text or attribute value
// gives an empty array, and `error` (when given) says why: QDom wrote such a character as it
// stood, or as "?", and the file then did not parse again, or had lost it.
QByteArray xmlDocumentBytes(const QDomDocument& doc, int indent = 1, QString* error = nullptr);

#endif // XMLWRITE_H
