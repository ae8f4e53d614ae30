// Wildcard name matching: the names a folder's name filter picks for each shape of pattern (files
// made in a temporary folder and listed by QDir), patterns the filter's regular expression refuses
// or that this matcher declines, agreement with that regular expression over many made-up
// patterns and names, and starred prefixes over long names that nearly match, which the regular
// expression took seconds over.
#include "nearmatchnames.h"
#include "plexatest.h"
#include "wildcardmatch.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The folder the name filter's table lists.
QStringList filterFixture()
{
    return {"app.bin", "App_v2.BIN", "app.bin.bak", "apple.bin", "boot1.bin", "boot2.bin", "bootX.bin", "boot-.bin",
            "boot].bin", "boot!.bin", "boot^.bin", "boot\\.bin", "a+b(1)^$|{x}.bin", "a.b.bin", "axb.bin", "x*y.bin",
            "x?y.bin", "[x].bin", QString::fromUtf8("écran.bin"), "ecran.bin", "fw.bin", "fw.BIN", "fwbin", "fw.bin.txt"};
}

bool makeFiles(const QTemporaryDir& dir, const QStringList& names)
{
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The names of `entries` that `wildcard` matches, as the package reader picks them.
QStringList matching(const QString& wildcard, const QStringList& entries)
{
    const WildcardPattern pattern(wildcard);
    QStringList names;
    for (const QString& name : entries) {
        if (pattern.matches(name))
            names.append(name);
    }
    return sorted(names);
}

QStringList filtered(const QString& folder, const QString& wildcard)
{
    return sorted(QDir(folder).entryList({wildcard}, QDir::Files));
}

// The package of the serial firmware page, as its files' names: a file per prefix, and names of
// random digits (most prefixes' numbers in each, many times over) that end as a ".bin" never does
// and nearly fill a name's 255 bytes.
QStringList packageWithNearMatches()
{
    QStringList names;
    for (int i = 0; i < 32; ++i)
        names << QStringLiteral("f%1%2.bin").arg(i, 2, 10, QLatin1Char('0')).arg(i % 2 ? "_fw" : "");
    names << nearMatchNames(30, 245);
    return names;
}

} // namespace

class TestWildcard : public QObject
{
    Q_OBJECT

private slots:
    void sameFilesAsTheNameFilter_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("expected");
        const QStringList boots = {"boot!.bin", "boot-.bin", "boot1.bin", "boot2.bin", "bootX.bin", "boot\\.bin",
                                   "boot].bin", "boot^.bin"};
        QTest::newRow("plain") << "app" << QStringList{"App_v2.BIN", "app.bin", "apple.bin"};
        QTest::newRow("plain, in another letter case") << "APP_V" << QStringList{"App_v2.BIN"};
        QTest::newRow("plain, the whole name from its start") << "pp" << QStringList{};
        QTest::newRow("letter case past ASCII") << QString::fromUtf8("ÉCRAN") << QStringList{QString::fromUtf8("écran.bin")};
        QTest::newRow("suffix in any letter case, nothing after it") << "fw" << QStringList{"fw.BIN", "fw.bin"};
        const QStringList allBin = filterFixture().filter(QRegularExpression(QStringLiteral("\\.bin$"),
                                                                        QRegularExpression::CaseInsensitiveOption));
        QTest::newRow("empty: every .bin") << "" << allBin;
        QTest::newRow("star") << "a*b" << QStringList{"a+b(1)^$|{x}.bin", "a.b.bin", "axb.bin"};
        QTest::newRow("question mark") << "boo?" << boots;
        QTest::newRow("question marks, one character each") << "x?y" << QStringList{"x*y.bin", "x?y.bin"};
        QTest::newRow("set") << "boot[12x]" << QStringList{"boot1.bin", "boot2.bin", "bootX.bin"};
        QTest::newRow("range") << "boot[0-9]" << QStringList{"boot1.bin", "boot2.bin"};
        QTest::newRow("range in another letter case") << "boot[w-z]" << QStringList{"bootX.bin"};
        const QStringList notDigits = {"boot!.bin", "boot-.bin", "bootX.bin", "boot\\.bin", "boot].bin", "boot^.bin"};
        QTest::newRow("negated with !") << "boot[!0-9]" << notDigits;
        QTest::newRow("negated with ^") << "boot[^0-9]" << notDigits;
        QTest::newRow("] first in a set") << "boot[]]" << QStringList{"boot].bin"};
        QTest::newRow("] first in a negated set")
            << "boot[!]]" << QStringList{"boot!.bin", "boot-.bin", "boot1.bin", "boot2.bin", "bootX.bin", "boot\\.bin", "boot^.bin"};
        QTest::newRow("- last in a set") << "boot[x-]" << QStringList{"boot-.bin", "bootX.bin"};
        QTest::newRow("POSIX class in a set") << "boot[[:digit:]]" << QStringList{"boot1.bin", "boot2.bin"};
        QTest::newRow("backslash, a character") << "boot\\" << QStringList{"boot\\.bin"};
        QTest::newRow("backslash in a set") << "boot[\\!]" << QStringList{"boot!.bin", "boot\\.bin"};
        QTest::newRow("star and question mark in a set") << "x[*]" << QStringList{"x*y.bin"};
        QTest::newRow("[ in a set") << "[[]x" << QStringList{"[x].bin"};
        QTest::newRow("unclosed [") << "boot[" << QStringList{};
        QTest::newRow("unclosed [ after a set's start") << "boot[12" << QStringList{};
        QTest::newRow("range out of order") << "boot[9-0]" << QStringList{};
        QTest::newRow("slash") << "a/b" << QStringList{};
        QTest::newRow("slash in a set") << "boot[/]" << QStringList{};
        QTest::newRow("dot, a character") << "a.b" << QStringList{"a.b.bin"};
        QTest::newRow("regular expression characters") << "a+b(1)^$|{x}" << QStringList{"a+b(1)^$|{x}.bin"};
        QTest::newRow("] alone") << "boot]" << QStringList{"boot].bin"};
    }
    void sameFilesAsTheNameFilter()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeFiles(dir, filterFixture()));
        QVERIFY(QDir(dir.path()).mkdir("boot3.bin")); // a folder: the filter lists files only
        const QString wildcard = prefix + QStringLiteral("*.bin");
        QCOMPARE(filtered(dir.path(), wildcard), sorted(expected));
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(matching(wildcard, files), sorted(expected));
    }

    // What the filter's regular expression refuses matches nothing; so does what this matcher
    // declines, a valid expression only where a set ends later than the wildcard reading thinks.
    void refusedAndDeclinedPatterns_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name"); // one the filter's expression matches, if it compiles
        QTest::newRow("unclosed [") << "a[bc" << int(WildcardPattern::Invalid) << "";
        QTest::newRow("range out of order") << "[z-a]" << int(WildcardPattern::Invalid) << "";
        QTest::newRow("unknown POSIX class") << "[[:foo:]]" << int(WildcardPattern::Invalid) << "";
        QTest::newRow("POSIX class outside a set") << "[:alpha:]" << int(WildcardPattern::Invalid) << "";
        QTest::newRow("collating element") << "[[.a.]]" << int(WildcardPattern::Invalid) << "";
        QTest::newRow("range to a POSIX class") << "[a-[:digit:]]" << int(WildcardPattern::Invalid) << "";
        QTest::newRow("slash in a set") << "a[/]" << int(WildcardPattern::Invalid) << "";
        QTest::newRow("empty set") << "[]" << int(WildcardPattern::Invalid) << "";
        // The engine reads "[^]" as the start of a set that holds "]": the next set's content
        // then stands outside any set, here as a group of two alternatives.
        QTest::newRow("[^] before a set holding a group") << "[^][](a|b)]" << int(WildcardPattern::Unsupported)
                                                         << "xa].bin";
        QTest::newRow("start of a word") << "[[:<:]]a" << int(WildcardPattern::Ok) << "a.bin";
    }
    void refusedAndDeclinedPatterns()
    {
        QFETCH(QString, prefix);
        QFETCH(int, status);
        QFETCH(QString, name);
        const QString wildcard = prefix + QStringLiteral("*.bin");
        const WildcardPattern pattern(wildcard);
        QCOMPARE(int(pattern.status()), status);
        const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(wildcard),
                                            QRegularExpression::CaseInsensitiveOption);
        QCOMPARE(expression.isValid(), status != WildcardPattern::Invalid);
        if (!name.isEmpty()) {
            QVERIFY(expression.match(name).hasMatch());
            QCOMPARE(pattern.matches(name), status == WildcardPattern::Ok);
        }
    }

    // Made-up patterns and names from the characters that mean something to either reading (set
    // brackets and negations, POSIX names, regular expression characters, letters whose other
    // case lies past U+00FF, newlines): every pattern the matcher runs picks the names the filter's
    // own regular expression picks, and every pattern it calls invalid fails to compile there.
    void agreesWithTheFiltersExpression()
    {
        const QStringList patternPieces = {
            "a", "B", "k", "S", "1", "_", " ", "-", "]", "[", "!", "^", "*", "?", "\\", ":", ".", "(", ")", "|", "+",
            "{", "}", "$", "/", "\n", QString::fromUtf8("é"), QString::fromUtf8("ÿ"), QString::fromUtf8("µ"),
            QString::fromUtf8("ı"), QString::fromUtf8("ς"), QString(QChar(0x212A)), "[:digit:]", "[:upper:]",
            "[:^alpha:]", "[:<:]", "[:foo:]", "[^]", "[!]", "[k-z]", QString::fromUtf8("[Ā-ſ]"), "{2}"};
        const QStringList namePieces = {
            "a", "A", "b", "k", "K", "s", "S", "1", "_", " ", "-", "]", "[", "!", "^", "\\", ":", "(", "$", "+", "\n",
            ".", ".bin", ".BIN", QString::fromUtf8("É"), QString::fromUtf8("ſ"), QString::fromUtf8("Ÿ"),
            QString::fromUtf8("Μ"), QString::fromUtf8("I"), QString::fromUtf8("Σ"), QString(QChar(0x212A)),
            QString(QChar(0x4E00))};
        QRandomGenerator random(7);
        const auto made = [&random](const QStringList& pieces, int most) {
            QString text;
            for (int i = random.bounded(most + 1); i > 0; --i)
                text += pieces.at(random.bounded(pieces.size()));
            return text;
        };
        int run = 0;
        for (int round = 0; round < 4000; ++round) {
            const QString wildcard = made(patternPieces, 6) + (random.bounded(2) ? QStringLiteral("*.bin") : QString());
            const WildcardPattern pattern(wildcard);
            const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(wildcard),
                                                QRegularExpression::CaseInsensitiveOption);
            if (pattern.status() == WildcardPattern::Unsupported)
                continue;
            QVERIFY2((pattern.status() == WildcardPattern::Ok) == expression.isValid(), qPrintable(wildcard));
            if (!expression.isValid())
                continue;
            ++run;
            for (int i = 0; i < 20; ++i) {
                const QString name = made(namePieces, 7) + (random.bounded(2) ? QStringLiteral(".bin") : QString());
                qint64 steps = 0;
                QVERIFY2(pattern.matches(name, &steps) == expression.match(name).hasMatch(),
                         qPrintable(wildcard + QStringLiteral(" against ") + name));
                QVERIFY2(steps <= (2 * qint64(name.size()) + 1) * (wildcard.size() + 3),
                         qPrintable(wildcard + QStringLiteral(" against ") + name));
            }
        }
        QVERIFY(run > 1000); // most made-up patterns compile
    }

    // The steps a match reports follow its time, which the package reader bounds: a set is looked
    // through item by item, a range with the other cases of the character (a lookup that costs
    // some plain comparisons). Each character of a name of 'z' looks through every range of the
    // sets open before it, down to the last, Y-Z, which holds it only as its other case.
    void stepsCountWhatASetLooksThrough()
    {
        const QString ranges = QStringLiteral("[A-BC-DE-FG-HI-JK-LM-NO-PQ-RS-TU-VW-XY-Z]");
        const QString wildcard = (QStringLiteral("*") + ranges).repeated(6) + QStringLiteral("*.bin");
        const QString name = QString(250, QLatin1Char('z')) + QStringLiteral(".bin");
        qint64 steps = 0;
        QVERIFY(WildcardPattern(wildcard).matches(name, &steps));
        QVERIFY2(steps >= 250 * 13 * 3, qPrintable(QString::number(steps)));
        QVERIFY(steps <= (2 * qint64(name.size()) + 1) * (wildcard.size() + 3));
    }

    // Each of the package's 32 files by a prefix of 20 stars between its letter and its number:
    // the files the plain prefixes pick, each name looked through in steps linear in its length
    // times the pattern's. The regular expression took 15 s and more here, and gave up (no match)
    // on the "_fw" names it should have found; how long the match takes is bench_wildcard's to
    // show (a clock read here measured the machine's load: 3 s on a loaded one).
    void starredPrefixesOverNearMatches()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeFiles(dir, packageWithNearMatches()));
        const QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::NoSymLinks);
        QCOMPARE(entries.size(), 62);
        QStringList plain;
        for (int i = 0; i < 32; ++i)
            plain << matching(QStringLiteral("f%1*.bin").arg(i, 2, 10, QLatin1Char('0')), entries);
        QStringList starred;
        for (int i = 0; i < 32; ++i) {
            const QString prefix = QStringLiteral("f") + QString(20, QLatin1Char('*')) + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            starred << matching(prefix + QStringLiteral("*.bin"), entries);
            const WildcardPattern pattern(prefix + QStringLiteral("*.bin"));
            for (const QString& name : entries) {
                qint64 steps = 0;
                pattern.matches(name, &steps);
                QVERIFY2(steps <= (2 * qint64(name.size()) + 1) * (prefix.size() + 5 + 3),
                         qPrintable(QStringLiteral("%1 steps for %2").arg(steps).arg(name)));
            }
        }
        QCOMPARE(starred, plain);
        QCOMPARE(plain.size(), 32);
        QCOMPARE(plain.removeDuplicates(), 0);
    }
};

PLEXA_TEST_MAIN(TestWildcard)
#include "tst_wildcard.moc"
