#ifndef WILDCARDMATCH_H
#define WILDCARDMATCH_H

#include <QString>
#include <QVector>

// A wildcard pattern as a folder's name filter reads it (QDir::setNameFilters, letter case
// ignored): `*` any run of characters, `?` one character, `[...]` one of a set (ranges, `[!...]`
// and `[^...]` negated, POSIX names such as `[[:digit:]]`), `\` a plain backslash, the whole
// name matched. Qt turns such a pattern into a regular expression whose backtracking grows as the
// name's length to the power of the stars: twenty stars against a long name that nearly matches
// run for seconds, and then give up without a match. This matcher reads the same regular expression (so its meaning cannot drift from the
// filter's) and runs it as a set of positions stepped once per character of the name, so a
// match costs at most name length × pattern length steps. Widget-free, pure.
class WildcardPattern
{
public:
    enum Status {
        Ok,         // matched as the name filter would
        Invalid,    // the filter's regular expression does not compile (an unclosed `[`, a range
                    // out of order, an unknown POSIX name...): it matches nothing, as the filter does
        Unsupported // `[^]` or a POSIX name makes a set end where the wildcard reading did not,
                    // leaving groups or counted repeats this matcher does not run: matches nothing
    };

    explicit WildcardPattern(const QString& wildcard);

    Status status() const { return m_status; }
    // `steps`, when given, receives the work the match took, which the time it takes follows:
    // the pattern positions visited, and what a visit to a set looked at past its first item
    // (one for each item, three for a range, never more than the set's characters in the
    // wildcard). At most (2 × name length + 1) × (wildcard length + 3), whatever the pattern.
    bool matches(const QString& name, qint64* steps = nullptr) const;

    // What the pattern is read into (the source's own business; public for its helpers).
    struct SetItem
    {
        enum Kind { Range, Posix, NegatedPosix };
        Kind kind = Range;
        uint low = 0;  // Range: first and last code point; Posix: the class number
        uint high = 0;
        uint folded = 0; // a one-character range: its case folding
    };
    struct Token
    {
        enum Kind { Char, Set, Any, AnyButNewline, StartOfName, EndOfName, WordStart, WordEnd };
        Kind kind = Char;
        uint folded = 0;       // Char: its case folding
        bool negated = false;  // Set
        // Set: how the engine treats characters past U+00FF (see accepts() in the source)
        bool listsWide = false;
        bool lastPosixNegated = false;
        bool starred = false;  // a character token repeated any number of times
        QVector<SetItem> items; // Set
    };

private:
    Status m_status = Invalid;
    QVector<Token> m_tokens;
};

#endif // WILDCARDMATCH_H
