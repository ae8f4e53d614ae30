// The writer of every XML document the program saves: parsing what it writes gives the document
// that parsing QDom's own output gives, node by node (values holding every character that needs
// care, every kind of node, the program's real files and catalogues, at every indentation the
// program uses); values XML cannot hold are refused, where QDom wrote a file that did not parse
// again or had lost them; and its time grows with its input alone (millions of characters to escape
// in one text and in one attribute, which took QDom's writer many minutes).
#include "plexatest.h"
#include "regularfile.h"
#include "xmlguard.h"
#include "xmlwrite.h"

#include <QDir>
#include <QDomDocument>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int Indents[] = {-1, 0, 1, 4};

// Every node of `doc` in document order, one line each: its depth, kind, name and value, and for an
// element its attributes in the order of their names; the document type first.
QStringList shape(const QDomDocument& doc)
{
    const QDomDocumentType type = doc.doctype();
    QStringList lines{QStringLiteral("type %1 public=%2 system=%3")
                          .arg(type.name(), type.publicId().isNull() ? QStringLiteral("(none)") : type.publicId(),
                               type.systemId().isNull() ? QStringLiteral("(none)") : type.systemId())};
    int depth = 0;
    QDomNode node = doc.firstChild();
    while (!node.isNull()) {
        QString line = QStringLiteral("%1 %2 %3=[%4]").arg(depth).arg(node.nodeType()).arg(node.nodeName(), node.nodeValue());
        if (node.isElement()) {
            const QDomNamedNodeMap map = node.attributes();
            QStringList attributes;
            for (int i = 0; i < map.length(); ++i)
                attributes << map.item(i).nodeName() + QStringLiteral("=[") + map.item(i).nodeValue() + QLatin1Char(']');
            attributes.sort();
            line += QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
        }
        lines << line;
        if (node.hasChildNodes()) {
            node = node.firstChild();
            ++depth;
            continue;
        }
        while (!node.isNull() && node.nextSibling().isNull()) {
            node = node.parentNode();
            --depth;
            if (node.isDocument())
                node = QDomNode();
        }
        if (!node.isNull())
            node = node.nextSibling();
    }
    return lines;
}

// As the program reads its files: through the guard, without namespace processing; bytes that are
// not UTF-8 in the 8-bit encoding of an earlier version's file.
bool parse(const QByteArray& bytes, QDomDocument* doc, QString* message = nullptr)
{
    *doc = QDomDocument();
    int line = 0;
    int column = 0;
    if (xmlUtf8Error(bytes, &line, &column))
        return parseXmlGuarded(*doc, QString::fromLatin1(bytes), false, message);
    return parseXmlGuarded(*doc, bytes, false, message);
}

// Writes `doc` with the writer and with QDom at `indent` and checks that both parse to the same
// document; that document (parsed from the writer's bytes) is put into `written`.
void compareWithQDom(const QDomDocument& doc, int indent, QDomDocument* written)
{
    const QByteArray ours = xmlDocumentBytes(doc, indent);
    const QByteArray qdoms = doc.toByteArray(indent);
    QVERIFY2(!ours.isEmpty(), qPrintable(QStringLiteral("indent %1: nothing written").arg(indent)));
    QString message;
    QDomDocument fromQDom;
    QVERIFY2(parse(qdoms, &fromQDom, &message), qPrintable(message));
    QVERIFY2(parse(ours, written, &message),
             qPrintable(QStringLiteral("indent %1: %2 in\n%3").arg(indent).arg(message, QString::fromUtf8(ours))));
    QCOMPARE(shape(*written), shape(fromQDom));
}

// The same at every indentation.
void compareWithQDomAtEveryIndent(const QDomDocument& doc)
{
    for (const int indent : Indents) {
        QDomDocument written;
        compareWithQDom(doc, indent, &written);
        if (QTest::currentTestFailed())
            return;
    }
}

// The text of the first element `textElement` and the attribute `name` of the first element
// `attributeElement`, as a conforming reader reads them: Qt's stream reader, which turns a raw
// carriage return into a line feed, and every white-space character of an attribute value into a
// space, as XML prescribes (Qt 5's document parser keeps them as they stand).
QPair<QString, QString> streamRead(const QByteArray& bytes, const QString& textElement, const QString& attributeElement,
                                   const QString& name)
{
    QXmlStreamReader reader(bytes);
    QPair<QString, QString> read;
    bool textSeen = false;
    bool attributeSeen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (!attributeSeen && reader.name() == attributeElement) {
            read.second = reader.attributes().value(name).toString();
            attributeSeen = true;
        }
        if (!textSeen && reader.name() == textElement) {
            read.first = reader.readElementText();
            textSeen = true;
        }
    }
    return reader.hasError() ? qMakePair(QStringLiteral("(error)"), reader.errorString()) : read;
}

// A text and an attribute value of `count` characters `c` each, in one document.
QDomDocument bigValues(QChar inText, QChar inAttribute, int count)
{
    QDomDocument doc(QStringLiteral("data"));
    QDomElement root = doc.createElement(QStringLiteral("data"));
    doc.appendChild(root);
    QDomElement notes = doc.createElement(QStringLiteral("notes"));
    notes.appendChild(doc.createTextNode(QString(count, inText)));
    root.appendChild(notes);
    QDomElement product = doc.createElement(QStringLiteral("product"));
    product.setAttribute(QStringLiteral("zipfile"), QString(count, inAttribute));
    root.appendChild(product);
    return doc;
}

} // namespace

class TestXmlWrite : public QObject
{
    Q_OBJECT

private slots:
    // One value in a text of its own, in an attribute, and in a text between elements, as the
    // program stores texts from outside (names, folders, versions, notes).
    void valuesReadBackAsFromQDom_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("holdable"); // XML can hold every character of it
        QTest::newRow("markup") << QStringLiteral("<a href=\"x\">&amp; 'q'</a><!-- c --><?p?>") << true;
        QTest::newRow("every character escaped") << QStringLiteral("<&>\"'") << true;
        QTest::newRow("end of a CDATA section") << QStringLiteral("a]]>b]]]>") << true;
        QTest::newRow("line feed") << QStringLiteral("one\ntwo\n") << true;
        QTest::newRow("tab") << QStringLiteral("\tone\ttwo") << true;
        QTest::newRow("carriage return") << QStringLiteral("one\rtwo\r") << true;
        QTest::newRow("CR LF") << QStringLiteral("one\r\ntwo\r\n") << true;
        QTest::newRow("leading and trailing spaces") << QStringLiteral("  folder name  ") << true;
        QTest::newRow("only spaces") << QStringLiteral("   ") << true;
        QTest::newRow("only line breaks and tabs") << QStringLiteral("\n\t\r\n") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("non-ASCII") << QStringLiteral("Grüße, Ωμέγα, 日本語, ﻿BOM") << true;
        QTest::newRow("outside the BMP") << QStringLiteral("😀 𝄞 \U0010FFFD") << true;
        QTest::newRow("references as text") << QStringLiteral("&lt;&#60;&amp;&#x1;") << true;
        QTest::newRow("DEL, C1 controls, U+FFFD") << QStringLiteral("\x7f\u0085\u009f\ufffd") << true;
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
        QTest::newRow("control character") << QStringLiteral("a\x01z") << false;
        QTest::newRow("vertical tab and form feed") << QStringLiteral("a\vb\fc") << false;
        QTest::newRow("escape") << QStringLiteral("\x1b[31mred") << false;
        QTest::newRow("U+FFFE") << QStringLiteral("a") + QChar(0xFFFE) << false;
        QTest::newRow("U+FFFF") << QStringLiteral("a") + QChar(0xFFFF) << false;
        QTest::newRow("lone high surrogate") << QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b") << false;
        QTest::newRow("lone low surrogate") << QStringLiteral("a") + QChar(0xDE00) << false;
    }
    void valuesReadBackAsFromQDom()
    {
        QFETCH(QString, value);
        QFETCH(bool, holdable);
        QDomDocument doc(QStringLiteral("data"));
        doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                        QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
        QDomElement root = doc.createElement(QStringLiteral("data"));
        doc.appendChild(root);
        QDomElement text = doc.createElement(QStringLiteral("text"));
        text.appendChild(doc.createTextNode(value));
        root.appendChild(text);
        QDomElement attribute = doc.createElement(QStringLiteral("attribute"));
        attribute.setAttribute(QStringLiteral("value"), value);
        root.appendChild(attribute);
        QDomElement mixed = doc.createElement(QStringLiteral("mixed"));
        mixed.appendChild(doc.createTextNode(QStringLiteral("before")));
        mixed.appendChild(doc.createElement(QStringLiteral("b")));
        mixed.appendChild(doc.createTextNode(value));
        mixed.appendChild(doc.createElement(QStringLiteral("c")));
        root.appendChild(mixed);

        if (!holdable) {
            for (const int indent : Indents) {
                QString error;
                QVERIFY(xmlDocumentBytes(doc, indent, &error).isEmpty());
                QCOMPARE(error, QStringLiteral("a value holds a character that XML cannot hold"));
            }
            // What QDom wrote instead did not parse again, or had lost the character.
            QDomDocument fromQDom;
            QVERIFY(!parse(doc.toByteArray(1), &fromQDom)
                    || fromQDom.documentElement().firstChildElement(QStringLiteral("attribute")).attribute("value") != value);
            return;
        }
        for (const int indent : Indents) {
            QDomDocument written;
            compareWithQDom(doc, indent, &written);
            if (QTest::currentTestFailed())
                return;
            // Values read back as they were given; a text of nothing but whitespace is not kept by
            // the parser, from QDom's output either.
            const QDomElement read = written.documentElement();
            QCOMPARE(read.firstChildElement(QStringLiteral("attribute")).attribute(QStringLiteral("value")), value);
            QCOMPARE(read.firstChildElement(QStringLiteral("text")).text(),
                     value.trimmed().isEmpty() ? QString() : value);
            // A conforming reader reads them as they were given too.
            const QByteArray bytes = xmlDocumentBytes(doc, indent);
            QCOMPARE(streamRead(bytes, QStringLiteral("text"), QStringLiteral("attribute"), QStringLiteral("value")),
                     qMakePair(value, value));
        }
    }

    // Every kind of node the program's files can hold, and the layouts they come in.
    void nodesReadBackAsFromQDom_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("declaration, type, comments and instructions")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- head -->\n<!DOCTYPE data>\n<?app one two?>\n"
                          "<data><!--c1--><a/><?pi data?><b>t<!--in a text-->u<?pi?>v</b><!-- x --><c>w</c></data>\n"
                          "<!--tail--><?end?>");
        QTest::newRow("no declaration") << QByteArray("<!DOCTYPE Info><DataSheet><acceptance>yes</acceptance></DataSheet>");
        QTest::newRow("no document type") << QByteArray("<?xml version=\"1.0\"?><data><a>1</a></data>");
        QTest::newRow("a comment before the document type") << QByteArray("<!--first--><!DOCTYPE data><data/>");
        QTest::newRow("system identifier") << QByteArray("<!DOCTYPE data SYSTEM \"data.dtd\"><data/>");
        QTest::newRow("system identifier holding an apostrophe") << QByteArray("<!DOCTYPE data SYSTEM \"it's.dtd\"><data/>");
        QTest::newRow("public identifier")
            << QByteArray("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html><p>x</p></html>");
        QTest::newRow("CDATA sections")
            << QByteArray("<data><c><![CDATA[<b>bold</b> & \"more\"]]></c><m>a<![CDATA[<x>]]>b<e/><![CDATA[]]></m>"
                          "<n><![CDATA[\n  ]]></n></data>");
        QTest::newRow("notes with markup")
            << QByteArray("<notes>Fixes <b>HDMI</b> lock.<br/>Adds 4K &amp; more.<p>one</p> <p>two</p>\n<ul>\n"
                          "<li>a</li>\n</ul> end </notes>");
        QTest::newRow("entity references of an external type")
            << QByteArray("<!DOCTYPE data SYSTEM \"x.dtd\"><data>a&foo;b<e>&bar;</e><f>&baz;<g/></f></data>");
        QTest::newRow("attributes")
            << QByteArray("<data><e b=\"2\" a=\"1\" c=\"&lt;&amp;&gt;&quot;'\" d=\"line&#10;next&#9;tab&#13;cr\" "
                          "e='\"' f=\" \" g=\"\"/><h xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:x=\"y\"><p:i p:z=\"1\"/></h></data>");
        QTest::newRow("whitespace between elements")
            << QByteArray("<data>\n  <a> x </a>\n  <b>  </b>\n\t<c>\n  <d/>\n  </c>\r\n</data>\n\n");
        QTest::newRow("empty elements") << QByteArray("<data><a></a><b/><c><d></d></c></data>");
        QTest::newRow("character references")
            << QByteArray("<data a=\"&#x1F600;&#233;\">&#x1F600;&#233;&#13;&#10;&#9;&#x20;</data>");
        QByteArray deep;
        for (int i = 0; i < MaxXmlDepth - 1; ++i)
            deep += "<e" + QByteArray::number(i % 3) + (i % 5 ? ">" : " a=\"&lt;\">") + (i % 2 ? "t&amp;" : "");
        deep += "<x/>";
        for (int i = MaxXmlDepth - 2; i >= 0; --i)
            deep += (i % 4 ? "" : "<!--c-->") + QByteArray("</e") + QByteArray::number(i % 3) + ">" + (i % 3 ? "u" : "");
        QTest::newRow("nested to the guard's depth cap") << deep;
        QTest::newRow("settings of an earlier version, on one line")
            << QByteArray("<!DOCTYPE data><data><update><startcheck>enabled</startcheck><lastchecked/></update>"
                          "<lastdownloadedfw><product id=\"Palomir\" zipfile=\"P.zip\"><info><latestfw>1.3</latestfw>"
                          "</info><notes>a &lt;b&gt; note</notes></product></lastdownloadedfw></data>");
    }
    void nodesReadBackAsFromQDom()
    {
        QFETCH(QByteArray, source);
        QDomDocument doc;
        QString message;
        QVERIFY2(parse(source, &doc, &message), qPrintable(message));
        compareWithQDomAtEveryIndent(doc);
    }

    // Nodes only the program makes: texts of nothing but whitespace, empty and adjacent texts, a
    // comment ending in a dash, an instruction without data, nodes in a namespace.
    void nodesMadeByTheProgram()
    {
        QDomDocument doc;
        QDomElement root = doc.createElement(QStringLiteral("data"));
        doc.appendChild(root);
        const auto add = [&doc](QDomElement parent, const QString& name) {
            return parent.appendChild(doc.createElement(name)).toElement();
        };
        add(root, QStringLiteral("empty")).appendChild(doc.createTextNode(QString()));
        add(root, QStringLiteral("spaces")).appendChild(doc.createTextNode(QStringLiteral("  ")));
        QDomElement adjacent = add(root, QStringLiteral("adjacent"));
        adjacent.appendChild(doc.createTextNode(QStringLiteral("one ")));
        adjacent.appendChild(doc.createTextNode(QStringLiteral("two")));
        adjacent.appendChild(doc.createCDATASection(QStringLiteral(" three")));
        QDomElement between = add(root, QStringLiteral("between"));
        between.appendChild(doc.createElement(QStringLiteral("a")));
        between.appendChild(doc.createTextNode(QStringLiteral("\n   ")));
        between.appendChild(doc.createElement(QStringLiteral("b")));
        root.appendChild(doc.createComment(QStringLiteral("ends in a dash-")));
        root.appendChild(doc.createProcessingInstruction(QStringLiteral("empty"), QString()));
        QDomElement spaced = add(root, QStringLiteral("commented"));
        spaced.appendChild(doc.createTextNode(QStringLiteral("x")));
        spaced.appendChild(doc.createComment(QStringLiteral("c")));
        spaced.appendChild(doc.createTextNode(QStringLiteral("y")));
        QDomElement prefixed = doc.createElementNS(QStringLiteral("urn:a"), QStringLiteral("p:e"));
        prefixed.setAttributeNS(QStringLiteral("urn:b"), QStringLiteral("q:x"), QStringLiteral("1"));
        prefixed.setAttributeNS(QStringLiteral("urn:a"), QStringLiteral("p:y"), QStringLiteral("2"));
        prefixed.appendChild(doc.createElementNS(QStringLiteral("urn:d"), QStringLiteral("f")));
        root.appendChild(prefixed);
        compareWithQDomAtEveryIndent(doc);
    }

    // The program's own files as they are met in the field, and the shipped catalogues: written
    // again, they read back as they were read, in QDom's layout. The products XML with markup in
    // its notes has an instruction inside a text, after which that layout puts a line break (that
    // text reads back with it, from QDom's output too).
    void realFilesReadBackTheSame_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("asRead");
        const QString data = QStringLiteral(PLEXA_TEST_DATA_DIR);
        for (const QString& folder : {data + "/readers", data + "/catalogues", data + "/scaler-settings",
                                      data + "/../../data"}) {
            for (const QString& name : QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
                if (name != QLatin1String("malformed.xml"))
                    QTest::newRow(qPrintable(QDir(folder).dirName() + QLatin1Char('/') + name))
                        << folder + "/" + name << (name != QLatin1String("firmwareUpgradeTabInfo-markup.xml"));
            }
        }
    }
    void realFilesReadBackTheSame()
    {
        QFETCH(QString, path);
        QFETCH(bool, asRead);
        QDomDocument doc;
        QString message;
        QVERIFY2(parse(PlexaTest::readFile(path), &doc, &message), qPrintable(message));
        for (const int indent : {1, 4}) {
            QDomDocument written;
            compareWithQDom(doc, indent, &written);
            if (QTest::currentTestFailed())
                return;
            if (asRead)
                QCOMPARE(shape(written), shape(doc));
        }
    }

    // Millions of characters to escape in one text and in one attribute value: QDom's writer took
    // minutes over a few hundred thousand more than this writer takes seconds over (under the
    // sanitizers). The writing runs in a child process, so that a writer whose time grows with the
    // square of its input fails the test at the deadline instead of holding it; the child checks
    // that what it wrote reads back.
    void millionsOfEscapesInLinearTime()
    {
        constexpr int Count = 4 * 1000 * 1000;
        // The writer takes about 7 s of it under the sanitizers, and a loaded machine a few times
        // that; Qt's DOM writer took 333 s for one such attribute in a release build.
        constexpr int DeadlineMs = 150000;
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            int status = 0;
            for (const auto& chars : {qMakePair(QLatin1Char('<'), QLatin1Char('"')), qMakePair(QLatin1Char('&'), QLatin1Char('<'))}) {
                const QByteArray bytes = xmlDocumentBytes(bigValues(chars.first, chars.second, Count), 4);
                // Read back by a streaming reader: the document is far past the guard's size cap.
                if (streamRead(bytes, QStringLiteral("notes"), QStringLiteral("product"), QStringLiteral("zipfile"))
                    != qMakePair(QString(Count, chars.first), QString(Count, chars.second)))
                    status = 2;
            }
            _exit(status);
        }
        int status = -1;
        const bool ended = QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, DeadlineMs);
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        QVERIFY2(ended, "writing 4,000,000 characters to escape in one text and in one attribute did not end within 150 s: "
                        "the writer's time grows faster than its input");
        QVERIFY2(WIFEXITED(status), "the writing child ended abnormally");
        QVERIFY2(WEXITSTATUS(status) == 0, "what was written did not read back as the values written");
    }
};

PLEXA_TEST_MAIN(TestXmlWrite)
#include "tst_xmlwrite.moc"
