#include "wildcardmatch.h"

#include <QChar>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

// The regular expression Qt makes of a wildcard is "\A(?:" + body + ")\z", the body holding plain
// characters, characters escaped with "\", "[^/]*" for `*`, "[^/]" for `?` and the pattern's own
// sets copied with their backslashes doubled. The body is read here as PCRE2 (Qt's engine) reads
// it, with the options Qt gives it (UTF, caseless, no Unicode properties), so the sets end where
// the engine ends them and the errors are the ones it reports.

namespace {

using Status = WildcardPattern::Status;
using Token = WildcardPattern::Token;
using SetItem = WildcardPattern::SetItem;

// The POSIX class names a set may hold, in PCRE2's order (alpha, lower and upper first: with
// letter case ignored, lower and upper read as alpha).
const char* const PosixNames[] = {"alpha", "lower", "upper", "alnum", "ascii", "blank", "cntrl",
                                  "digit", "graph", "print", "punct", "space", "word",  "xdigit"};
constexpr int PosixAlpha = 0;
constexpr int PosixWord = 12;

bool isAsciiAlnum(uint c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The engine's POSIX classes and \w: ASCII only, as without Unicode properties.
bool inPosixClass(int posix, uint c)
{
    if (c > 127)
        return false;
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    const bool graph = c >= 33 && c <= 126;
    switch (posix) {
    case 0: return lower || upper;
    case 1: return lower;
    case 2: return upper;
    case 3: return lower || upper || digit;
    case 4: return true;
    case 5: return c == ' ' || c == '\t';
    case 6: return c < 32 || c == 127;
    case 7: return digit;
    case 8: return graph;
    case 9: return graph || c == ' ';
    case 10: return graph && !(lower || upper || digit);
    case 11: return c == ' ' || (c >= '\t' && c <= '\r');
    case 12: return lower || upper || digit || c == '_';
    case 13: return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    return false;
}

bool isWordChar(const QVector<uint>& name, int at)
{
    return at >= 0 && at < name.size() && inPosixClass(PosixWord, name.at(at));
}

// The characters letter case makes equal, as the engine has them: those with the same simple
// case folding. Listed once, by folding, for every character whose folding is another.
const QHash<uint, QVector<uint>>& foldedTogether()
{
    static const QHash<uint, QVector<uint>> byFolding = [] {
        QHash<uint, QVector<uint>> classes;
        for (uint c = 0; c < 0x20000; ++c) { // no letter case past the supplementary letters
            const uint folded = QChar::toCaseFolded(c);
            if (folded != c)
                classes[folded].append(c);
        }
        return classes;
    }();
    return byFolding;
}

// Whether `c` (`folded` in its case folding), in any letter case, lies in the range.
bool inRange(const SetItem& item, uint c, uint folded)
{
    if ((c >= item.low && c <= item.high) || (folded >= item.low && folded <= item.high))
        return true;
    for (uint other : foldedTogether().value(folded)) {
        if (other >= item.low && other <= item.high)
            return true;
    }
    return false;
}

// Whether the range holds, in some letter case, a character past U+00FF.
bool listsWide(const SetItem& item)
{
    if (item.kind != SetItem::Range)
        return false;
    if (item.high > 0xFF)
        return true;
    for (uint c = item.low; c <= item.high; ++c) {
        const uint folded = QChar::toCaseFolded(c);
        if (folded > 0xFF)
            return true;
        for (uint other : foldedTogether().value(folded)) {
            if (other > 0xFF)
                return true;
        }
    }
    return false;
}

// Whether the name's character `c`, `folded` in its case folding, matches the token. Letter case
// is ignored as the engine ignores it: characters are equal when their case foldings are.
// `*examined` receives what the set's items looked at cost: one each, and two more for a range
// (it may look up the other cases of the character: a few times a plain comparison). A range is
// at least three characters of the wildcard, another item at least one. 0 for other tokens.
bool accepts(const Token& token, uint c, uint folded, int* examined)
{
    *examined = 0;
    switch (token.kind) {
    case Token::Char:
        return folded == token.folded;
    case Token::Any:
        return true;
    case Token::AnyButNewline:
        return c != '\n';
    case Token::Set: {
        // Past U+00FF the engine (without Unicode properties) consults only the set's own
        // characters, and only when one of them, or another case of one, lies there and the
        // set's last POSIX name is not negated; otherwise every such character is in the set or
        // none is, as that last name and the set's own negation decide.
        const bool wide = c > 0xFF;
        if (wide && (!token.listsWide || token.lastPosixNegated))
            return token.negated != token.lastPosixNegated;
        bool in = false;
        for (const SetItem& item : token.items) {
            *examined += item.kind == SetItem::Range && item.low != item.high ? 3 : 1;
            if (item.kind == SetItem::Range)
                in = item.low == item.high ? folded == item.folded : inRange(item, c, folded);
            else
                in = !wide && inPosixClass(int(item.low), c) == (item.kind == SetItem::Posix);
            if (in)
                break;
        }
        return in != token.negated;
    }
    default:
        return false;
    }
}

// Whether the zero-width `token` holds before the name's character at `at`.
bool holds(const Token& token, const QVector<uint>& name, int at)
{
    switch (token.kind) {
    case Token::StartOfName:
        return at == 0;
    case Token::EndOfName:
        return at == name.size() || (at == name.size() - 1 && name.last() == '\n');
    case Token::WordStart:
        return !isWordChar(name, at - 1) && isWordChar(name, at);
    case Token::WordEnd:
        return isWordChar(name, at - 1) && !isWordChar(name, at);
    default:
        return false;
    }
}

bool consumes(const Token& token)
{
    return token.kind == Token::Char || token.kind == Token::Set || token.kind == Token::Any
           || token.kind == Token::AnyButNewline;
}

bool sameToken(const Token& a, const Token& b)
{
    if (a.kind != b.kind || a.folded != b.folded || a.negated != b.negated || a.items.size() != b.items.size())
        return false;
    for (int i = 0; i < a.items.size(); ++i) {
        const SetItem& x = a.items.at(i);
        const SetItem& y = b.items.at(i);
        if (x.kind != y.kind || x.low != y.low || x.high != y.high || x.folded != y.folded)
            return false;
    }
    return true;
}

bool startsWith(const QVector<uint>& text, int at, int end, const char* what)
{
    for (; *what; ++what, ++at) {
        if (at >= end || text.at(at) != uint(uchar(*what)))
            return false;
    }
    return true;
}

class Reader
{
public:
    Reader(const QVector<uint>& rx, int begin, int end) : rx(rx), at(begin), end(end) {}

    // Qt escapes ".", "^", "$", "+", "{", "(", ")" and "|" outside a set: they stand bare here
    // only where the engine ended a set before the wildcard reading did ("[^]", a POSIX name), and
    // mean then what the engine makes of them.
    Status read(QVector<Token>* tokens)
    {
        while (at < end) {
            const uint c = rx.at(at++);
            Status status = WildcardPattern::Ok;
            switch (c) {
            case '\\': {
                uint escaped = 0;
                status = escape(&escaped);
                tokens->append(charToken(escaped));
                break;
            }
            case '[':
                status = set(tokens);
                break;
            case '*':
                status = star(tokens);
                break;
            case '.':
                tokens->append(kindToken(Token::AnyButNewline));
                break;
            case '^':
                tokens->append(kindToken(Token::StartOfName));
                break;
            case '$':
                tokens->append(kindToken(Token::EndOfName));
                break;
            case '?':
            case '+':
            case '{':
            case '(':
            case ')':
            case '|':
                status = WildcardPattern::Unsupported;
                break;
            default:
                tokens->append(charToken(c));
                break;
            }
            if (status != WildcardPattern::Ok)
                return status;
        }
        return WildcardPattern::Ok;
    }

private:
    static Token charToken(uint c)
    {
        Token token;
        token.folded = QChar::toCaseFolded(c);
        return token;
    }
    static Token kindToken(Token::Kind kind)
    {
        Token token;
        token.kind = kind;
        return token;
    }

    // After a "\": the character it makes plain. Qt escapes only punctuation; a letter or digit
    // would be one of the engine's own escapes.
    Status escape(uint* c)
    {
        if (at >= end)
            return WildcardPattern::Invalid;
        *c = rx.at(at++);
        return isAsciiAlnum(*c) ? WildcardPattern::Unsupported : WildcardPattern::Ok;
    }

    Status star(QVector<Token>* tokens)
    {
        if (tokens->isEmpty() || !consumes(tokens->last()) || tokens->last().starred)
            return WildcardPattern::Unsupported;
        tokens->last().starred = true;
        if (at < end && rx.at(at) == '+') // possessive: gives nothing back
            return WildcardPattern::Unsupported;
        if (at < end && rx.at(at) == '?') // lazy: the same names match
            ++at;
        // "**" matches what "*" does: one position less to step for each star of a run.
        const int count = tokens->size();
        if (count >= 2 && tokens->at(count - 2).starred && sameToken(tokens->at(count - 2), tokens->last()))
            tokens->removeLast();
        return WildcardPattern::Ok;
    }

    // With `from` just past "[" and on ":", "." or "=": whether a POSIX name's closing
    // (":]", ".]" or "=]") comes before any "]" or a new "[:"; `*close` is then on it.
    bool posixSyntax(int from, int* close) const
    {
        const uint terminator = rx.at(from);
        for (int i = from + 1; end - i >= 2; ++i) {
            const uint c = rx.at(i);
            if (c == '\\' && (rx.at(i + 1) == ']' || rx.at(i + 1) == '\\')) {
                ++i;
            } else if ((c == '[' && rx.at(i + 1) == terminator) || c == ']') {
                return false;
            } else if (c == terminator && rx.at(i + 1) == ']') {
                *close = i;
                return true;
            }
        }
        return false;
    }
    bool posixOpening(int from, int* close) const
    {
        if (from >= end)
            return false;
        const uint c = rx.at(from);
        return (c == ':' || c == '.' || c == '=') && posixSyntax(from, close);
    }

    // With `at` just past "[".
    Status set(QVector<Token>* tokens)
    {
        // "[[:<:]]" and "[[:>:]]" are the engine's start and end of a word.
        if (startsWith(rx, at, end, "[:<:]]") || startsWith(rx, at, end, "[:>:]]")) {
            tokens->append(kindToken(rx.at(at + 2) == '<' ? Token::WordStart : Token::WordEnd));
            at += 6;
            return WildcardPattern::Ok;
        }
        int close = 0;
        if (posixOpening(at, &close)) // a POSIX name outside a set
            return WildcardPattern::Invalid;

        Token token = kindToken(Token::Set);
        if (at < end && rx.at(at) == '^') {
            token.negated = true;
            ++at;
        }
        enum { NoRange, RangeOpen, RangeStarted } range = NoRange;
        if (at >= end)
            return WildcardPattern::Invalid;
        uint c = rx.at(at++); // the first, even "]", belongs to the set
        for (;;) {
            if (c == '[' && posixOpening(at, &close)) {
                if (range == RangeStarted || rx.at(at) != ':')
                    return WildcardPattern::Invalid;
                int nameFrom = at + 1;
                SetItem item;
                item.kind = SetItem::Posix;
                if (rx.at(nameFrom) == '^') {
                    item.kind = SetItem::NegatedPosix;
                    ++nameFrom;
                }
                const QString name = QString::fromUcs4(rx.constData() + nameFrom, close - nameFrom);
                int posix = -1;
                for (int i = 0; i < int(sizeof PosixNames / sizeof *PosixNames); ++i) {
                    if (name == QLatin1String(PosixNames[i]))
                        posix = i;
                }
                if (posix < 0)
                    return WildcardPattern::Invalid;
                item.low = uint(posix <= 2 ? PosixAlpha : posix);
                token.items.append(item);
                at = close + 2;
                if (at < end - 1 && rx.at(at) == '-' && rx.at(at + 1) != ']')
                    return WildcardPattern::Invalid;
                range = NoRange;
            } else if (c == '-' && range == RangeOpen) {
                range = RangeStarted;
            } else {
                if (c == '\\') {
                    const Status status = escape(&c);
                    if (status != WildcardPattern::Ok)
                        return status;
                }
                if (range == RangeStarted) {
                    SetItem& first = token.items.last();
                    if (c < first.low)
                        return WildcardPattern::Invalid;
                    first.high = c;
                    range = NoRange;
                } else {
                    SetItem item;
                    item.low = item.high = c;
                    item.folded = QChar::toCaseFolded(c);
                    token.items.append(item);
                    range = RangeOpen;
                }
            }
            if (at >= end)
                return WildcardPattern::Invalid; // the set runs into the closing ")\z"
            c = rx.at(at++);
            if (c == ']')
                break;
        }
        if (range == RangeStarted) { // "-]": a plain "-"
            SetItem item;
            item.low = item.high = item.folded = '-';
            token.items.append(item);
        }
        for (const SetItem& item : token.items) {
            if (item.kind != SetItem::Range)
                token.lastPosixNegated = item.kind == SetItem::NegatedPosix;
            token.listsWide = token.listsWide || listsWide(item);
        }
        tokens->append(token);
        return WildcardPattern::Ok;
    }

    const QVector<uint>& rx;
    int at;
    const int end;
};

} // namespace

WildcardPattern::WildcardPattern(const QString& wildcard)
{
    const QVector<uint> rx = QRegularExpression::wildcardToRegularExpression(wildcard).toUcs4();
    static const char Head[] = "\\A(?:";
    static const char Tail[] = ")\\z";
    const int headLength = int(sizeof Head) - 1;
    const int bodyEnd = rx.size() - (int(sizeof Tail) - 1);
    const bool anchored = bodyEnd >= headLength && startsWith(rx, 0, rx.size(), Head)
                          && startsWith(rx, bodyEnd, rx.size(), Tail);
    // Qt leaves the anchors off when it stops at a "/" inside a set. What it has written then
    // rarely compiles (the set is left open); when it does, the engine finds it anywhere in a name.
    Token anywhere;
    anywhere.kind = Token::Any;
    anywhere.starred = true;
    if (!anchored)
        m_tokens.append(anywhere);
    m_status = Reader(rx, anchored ? headLength : 0, anchored ? bodyEnd : rx.size()).read(&m_tokens);
    if (!anchored)
        m_tokens.append(anywhere);
    if (m_status != Ok)
        m_tokens.clear();
}

bool WildcardPattern::matches(const QString& name, qint64* steps) const
{
    if (steps)
        *steps = 0;
    if (m_status != Ok)
        return false;
    const QVector<uint> text = name.toUcs4();
    std::vector<uint> folded(size_t(text.size()));
    for (int at = 0; at < text.size(); ++at)
        folded[size_t(at)] = QChar::toCaseFolded(text.at(at));
    const Token* const tokens = m_tokens.constData();
    const int count = m_tokens.size();
    // The pattern positions reached after the name's first `at` characters: position i when the
    // first i tokens match them. Each is listed once per character (`listedAt`), so a character
    // costs at most the pattern's length however many ways lead to a position.
    std::vector<int> live;
    std::vector<int> next;
    std::vector<int> listedAt(size_t(count) + 1, -1);
    live.reserve(size_t(count) + 1);
    next.reserve(size_t(count) + 1);
    qint64 visited = 0;
    // Lists `position`, and the ones after it that a starred token or an assertion that holds
    // passes on to without taking a character.
    auto reach = [&](std::vector<int>& list, int position, int at) {
        for (; position <= count && listedAt[size_t(position)] != at; ++position) {
            ++visited;
            listedAt[size_t(position)] = at;
            list.push_back(position);
            if (position == count)
                break;
            const Token& token = tokens[position];
            if (!token.starred && (consumes(token) || !holds(token, text, at)))
                break;
        }
    };
    reach(live, 0, 0);
    for (int at = 0; at < text.size() && !live.empty(); ++at) {
        next.clear();
        for (int position : live) {
            ++visited;
            if (position == count)
                continue;
            const Token& token = tokens[position];
            // A set's items each cost a look, a range a lookup of the other cases too: counted
            // past the first item's look, so the steps follow the time the match takes.
            int examined = 0;
            const bool accepted = consumes(token) && accepts(token, text[at], folded[size_t(at)], &examined);
            visited += qMax(0, examined - 1);
            if (accepted)
                reach(next, token.starred ? position : position + 1, at + 1);
        }
        live.swap(next);
    }
    if (steps)
        *steps = visited;
    return std::find(live.begin(), live.end(), count) != live.end();
}
