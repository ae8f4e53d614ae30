#ifndef XMLREAD_H
#define XMLREAD_H

// Taking values out of a document parseXmlGuarded has built. The guard bounds what the parser
// builds; these bound what a reader does with it afterwards, so that no reader's work grows
// faster than the bytes it reads:
// - a value is read where its format puts it, child by child along its path (`child`,
//   `children`), not by searching every descendant; the few formats that do put an element at
//   any depth are walked once, in document order (`descendants`);
// - a value is a leaf's own text (`leafText`): an element that holds elements where its format has
//   text is not a value, and neither is a text longer than the format's bound. QDomElement::text()
//   would join the text of the whole subtree, so a document nested to the depth cap around one big
//   text would hand that text over once per level;
// - a text that servers write with markup inside (release notes) is read whole, as
//   QDomElement::text() read it, but in one walk that stops at its bound (`wholeText`);
// - what a reader skips is told in one debug line per read (`Skips`), however much it skips.
// Widget-free.

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

namespace XmlRead {

// The child elements of `parent` named `name` (every child element when `name` is empty), in
// document order.
QList<QDomElement> children(const QDomElement& parent, const QString& name = QString());

// From `from`, the first child element of each name of `path` in turn; a null element when a
// step is missing.
QDomElement child(const QDomElement& from, const QStringList& path);

// Every element named `name` below `from` (a document or an element; an element is not counted
// itself), in document order, found in one walk without recursion. `limit` > 0 stops at that many.
QList<QDomElement> descendants(const QDomNode& from, const QString& name, int limit = 0);
// The first of them, or a null element.
QDomElement firstDescendant(const QDomNode& from, const QString& name);

enum class Value {
    Ok,      // a leaf within its bound
    Missing, // a null element (the text is empty)
    NotText, // the element holds elements
    TooLong, // its text is longer than the bound
};

// The element's own text (its text and CDATA sections joined; comments and processing
// instructions left out, as QDomElement::text() leaves them out) when it holds no element and
// has at most `maxLength` characters; otherwise `text` is left empty. The work stops at the
// bound.
Value leafText(const QDomElement& element, int maxLength, QString* text);
// The element's whole text, as QDomElement::text() joins it: its own text and CDATA and those of
// every element inside, in document order (comments and processing instructions left out), for
// texts a server writes with markup inside (release notes holding <br/> or <p>). Past `maxLength`
// characters it is cut there (never inside a character) and TooLong is returned with the cut
// text. The walk stops at the bound, so a document nested to the depth cap around one big text
// costs one bounded walk, not the text once per level.
Value wholeText(const QDomElement& element, int maxLength, QString* text);
// Why `element` (named for the debug line) gave no value; empty for Ok and Missing.
QString refusal(Value value, const QString& element, int maxLength);

// The entries one read skips, told in one debug line when the read ends (the count and the
// first few reasons), however many there are.
class Skips
{
public:
    explicit Skips(const QString& what);
    ~Skips();
    Skips(const Skips&) = delete;
    Skips& operator=(const Skips&) = delete;

    void add(const QString& reason);
    // Adds the refusal of a value that is not Ok or Missing; true when one was added.
    bool add(Value value, const QString& element, int maxLength);
    int count() const { return m_count; }
    // The debug line (empty when nothing was skipped).
    QString summary() const;

private:
    QString m_what;
    QStringList m_first;
    int m_count = 0;
};

// The two ways readers take a value. The leaf text of `element` within `maxLength` (empty when the
// element is missing); false, with why not in `why`, when it is no value.
bool value(const QDomElement& element, int maxLength, QString* text, QString* why);
// The same, where what is no value reads as missing and is told through `skips`.
QString value(const QDomElement& element, int maxLength, Skips& skips);

// `text` cut to `maxLength` characters, the cut marked with "…" (within the length).
QString cut(const QString& text, int maxLength);

} // namespace XmlRead

#endif // XMLREAD_H
