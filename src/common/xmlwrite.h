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
// - the attributes of an element, with the namespace declarations of nodes made in a namespace,
//   are written in the order of their names (QDom writes them in the order of its hash table,
//   which changes from run to run);
// - a processing instruction without data is written "<?name?>" (QDom: "<?name ?>"), and no line
//   break follows an instruction that a text follows (QDom's went into that text, one more at
//   every save);
// - "]]>" inside a CDATA section is split over two sections (QDom wrote it as it stood, and the
//   file did not parse again); the parser never makes such a section.
// So what is read back from the bytes and written again gives the same bytes.
// A document type is written with its name and identifiers: its internal subset is not (the guard
// refuses every document that has one, so no document the program holds has one).
//
// The bytes are in the encoding the document's XML declaration names (UTF-8 when it names none or
// there is none), with a byte-order mark where the encoding has one (UTF-16, UTF-32): readers,
// the guard among them, decode a file by its mark or its declaration. A character of a text or
// attribute value that the encoding cannot hold is written as a character reference, but for one
// beyond U+FFFF, which is refused: Qt's document parser reads its reference as another character.
// What the encoding holds is what the C library's iconv (libxml2's decoder) reads back: Qt's
// codecs also map the bytes an encoding leaves undefined (windows-1252's 0x81, 0x8D, 0x8F, 0x90,
// 0x9D), which other readers refuse.
//
// What the bytes cannot hold gives an empty array, and `error` (when given) says why; QDom made
// nodes of it and wrote a file that did not parse again, or had lost it:
// - a character XML cannot hold (a control character other than tab, line feed and carriage
//   return, U+FFFE, U+FFFF, half of a surrogate pair) in a text or attribute value ("a value holds
//   a character that XML cannot hold"), a comment, a CDATA section or an instruction;
// - a character the declared encoding cannot hold where no reference can stand (a name, a comment,
//   a CDATA section, an instruction, the document type) or whose reference is misread (beyond
//   U+FFFF); an encoding the program cannot write, or a declaration no reader takes;
// - "--" in a comment (one ending in "-" gets a space before its end, as QDom writes it), "?>" in
//   an instruction, an instruction named "xml" other than the declaration at the start;
// - a name of an element, attribute, instruction, entity reference or the document type that is
//   not an XML name; two values for one attribute name (a namespace declared twice);
// - a reference to an entity no reader knows (the document type has no external part, or the
//   document declares itself standalone);
// - a public identifier of the document type holding what a public identifier cannot, a system
//   identifier holding both kinds of quote;
// - no root element, more than one, or text outside it.
QByteArray xmlDocumentBytes(const QDomDocument& doc, int indent = 1, QString* error = nullptr);

#endif // XMLWRITE_H
