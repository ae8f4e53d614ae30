// The writer of every XML document the program saves: parsing what it writes gives the document
// that parsing QDom's own output gives, node by node (values holding every character that needs
// care, every kind of node, the program's real files and catalogues, at every indentation the
// program uses), and libxml2 (xmllint) reads the same document from it; what it writes, read and
// written again, gives the same bytes; a document declaring another encoding than UTF-8 is written
// in that encoding; what the bytes cannot hold is refused, where QDom wrote a file that did not
// parse again or had lost it; and its time grows with its input alone (millions of characters to
// escape in one text and in one attribute, which took QDom's writer many minutes).
#include "plexatest.h"
#include "regularfile.h"
#include "xmlguard.h"
#include "xmlwrite.h"

#include <QDir>
#include <QDomDocument>
#include <QProcess>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// A document made as a caller of the writer makes one.
using DocumentMaker = std::function<QDomDocument()>;
Q_DECLARE_METATYPE(DocumentMaker)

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

// The shape without the XML declaration, which a peer writes its own way.
QStringList withoutDeclaration(QStringList lines)
{
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString& line) { return line.startsWith(QLatin1String("0 7 xml=[")); }),
                lines.end());
    return lines;
}

// Runs `program` with `arguments` on `input`; its standard output, or an empty array with its
// standard error in `message` when it failed.
QByteArray runPeer(const QString& program, const QStringList& arguments, const QByteArray& input, QString* message)
{
    QProcess peer;
    peer.start(program, arguments);
    if (!peer.waitForStarted(PlexaTest::ProcessWaitMs)) {
        *message = program + QStringLiteral(" did not start: is it installed?");
        return QByteArray();
    }
    peer.write(input);
    peer.closeWriteChannel();
    if (!peer.waitForFinished(PlexaTest::ProcessWaitMs) || peer.exitStatus() != QProcess::NormalExit
        || peer.exitCode() != 0) {
        *message = QString::fromLocal8Bit(peer.readAllStandardError()).left(500);
        return QByteArray();
    }
    return peer.readAllStandardOutput();
}

// The document libxml2 reads from `bytes`, decoding them by their byte-order mark or declaration
// itself (through iconv), as the program parses it once xmllint has written it again in UTF-8;
// without the XML declaration. Empty when xmllint refuses the bytes, and why in `message`.
QStringList peerShape(const QByteArray& bytes, QString* message = nullptr)
{
    QString why;
    const QByteArray utf8 = runPeer(QStringLiteral("xmllint"),
                                     {QStringLiteral("--nonet"), QStringLiteral("--encode"), QStringLiteral("UTF-8"),
                                      QStringLiteral("-")},
                                     bytes, &why);
    QDomDocument doc;
    if (utf8.isEmpty() || !parse(utf8, &doc, &why)) {
        if (message)
            *message = why;
        return {};
    }
    // libxml2's writer gives the root of an XHTML document the XHTML namespace it lacks.
    if (doc.doctype().publicId().startsWith(QLatin1String("-//W3C//DTD XHTML")))
        doc.documentElement().removeAttribute(QStringLiteral("xmlns"));
    return withoutDeclaration(shape(doc));
}

// Whether QDom's own writer loses `doc`: the bytes it writes are refused by the program's guard
// or by libxml2, or read as another document.
bool qdomLoses(const QDomDocument& doc)
{
    const QByteArray bytes = doc.toByteArray(1);
    return !xmlPassesGuard(bytes) || peerShape(bytes) != withoutDeclaration(shape(doc));
}

// The document that parsing QDom's output gives, but for the line break QDom puts after an
// instruction that a text follows, which went into that text at every save.
QStringList qdomShape(const QDomDocument& fromQDom)
{
    QStringList lines = shape(fromQDom);
    for (int i = 1; i < lines.size(); ++i) {
        const QString before = lines.at(i - 1);
        const QString depth = before.section(QLatin1Char(' '), 0, 0);
        if (before.section(QLatin1Char(' '), 1, 1) == QLatin1String("7")
            && lines.at(i).startsWith(depth + QStringLiteral(" 3 #text=[\n")))
            lines[i].remove(depth.size() + 10, 1);
    }
    return lines;
}

// Writes `doc` with the writer and with QDom at `indent` and checks that both parse to the same
// document, which libxml2 reads from the writer's bytes too; that document (parsed from the
// writer's bytes) is put into `written`. Written again, it gives the same bytes, and so does every
// later save; for a document that was itself `parsed` from a file, the first save already does.
void compareWithQDom(const QDomDocument& doc, int indent, QDomDocument* written, bool parsed)
{
    const QByteArray ours = xmlDocumentBytes(doc, indent);
    const QByteArray qdoms = doc.toByteArray(indent);
    QVERIFY2(!ours.isEmpty(), qPrintable(QStringLiteral("indent %1: nothing written").arg(indent)));
    QString message;
    QDomDocument fromQDom;
    QVERIFY2(parse(qdoms, &fromQDom, &message), qPrintable(message));
    QVERIFY2(parse(ours, written, &message),
             qPrintable(QStringLiteral("indent %1: %2 in\n%3").arg(indent).arg(message, QString::fromUtf8(ours))));
    QCOMPARE(shape(*written), qdomShape(fromQDom));
    const QStringList peer = peerShape(ours, &message);
    QVERIFY2(!peer.isEmpty(), qPrintable(QStringLiteral("xmllint refused what was written: ") + message));
    QCOMPARE(peer, withoutDeclaration(shape(*written)));

    const QByteArray again = xmlDocumentBytes(*written, indent);
    if (parsed)
        QCOMPARE(again, ours);
    QDomDocument readAgain;
    QVERIFY2(parse(again, &readAgain, &message), qPrintable(message));
    QCOMPARE(xmlDocumentBytes(readAgain, indent), again);
}

// The same at every indentation.
void compareWithQDomAtEveryIndent(const QDomDocument& doc, bool parsed)
{
    for (const int indent : Indents) {
        QDomDocument written;
        compareWithQDom(doc, indent, &written, parsed);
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

// A document with the XML declaration `declaration` (none when empty) and the root element "data"
// holding the node `make` makes, or with that node after the root, the last of the document.
DocumentMaker inRoot(const std::function<QDomNode(QDomDocument&)>& make, const QString& declaration = QString())
{
    return [=] {
        QDomDocument doc;
        if (!declaration.isEmpty())
            doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), declaration));
        doc.appendChild(doc.createElement(QStringLiteral("data"))).appendChild(make(doc));
        return doc;
    };
}
DocumentMaker afterRoot(const std::function<QDomNode(QDomDocument&)>& make)
{
    return [=] {
        QDomDocument doc;
        doc.appendChild(doc.createElement(QStringLiteral("data")));
        doc.appendChild(make(doc));
        return doc;
    };
}
// A document of the document type `name` with the identifiers given (a null text: none).
DocumentMaker ofType(const QString& name, const QString& publicId, const QString& systemId,
                     const std::function<QDomNode(QDomDocument&)>& make = nullptr, const QString& declaration = QString())
{
    return [=] {
        QDomDocument doc(QDomImplementation().createDocumentType(name, publicId, systemId));
        if (!declaration.isEmpty())
            doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), declaration));
        QDomElement root = doc.appendChild(doc.createElement(QStringLiteral("data"))).toElement();
        if (make)
            root.appendChild(make(doc));
        return doc;
    };
}
QString declaring(const QString& encoding)
{
    return QStringLiteral("version=\"1.0\" encoding=\"%1\"").arg(encoding);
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
            compareWithQDom(doc, indent, &written, false);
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
        compareWithQDomAtEveryIndent(doc, true);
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
        compareWithQDomAtEveryIndent(doc, false);
    }

    // The program's own files as they are met in the field, and the shipped catalogues: written
    // again, they read back as they were read, in QDom's layout. The products XML with markup in
    // its notes has an instruction inside a text, after which QDom's layout put a line break that
    // went into the text at every save.
    void realFilesReadBackTheSame_data()
    {
        QTest::addColumn<QString>("path");
        const QString data = QStringLiteral(PLEXA_TEST_DATA_DIR);
        for (const QString& folder : {data + "/readers", data + "/catalogues", data + "/scaler-settings",
                                      data + "/../../data"}) {
            for (const QString& name : QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
                if (name != QLatin1String("malformed.xml"))
                    QTest::newRow(qPrintable(QDir(folder).dirName() + QLatin1Char('/') + name)) << folder + "/" + name;
            }
        }
    }
    void realFilesReadBackTheSame()
    {
        QFETCH(QString, path);
        QDomDocument doc;
        QString message;
        QVERIFY2(parse(PlexaTest::readFile(path), &doc, &message), qPrintable(message));
        for (const int indent : {1, 4}) {
            QDomDocument written;
            compareWithQDom(doc, indent, &written, true);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(shape(written), shape(doc));
        }
    }

    // A catalogue a text editor saved in another encoding than UTF-8 (iconv makes it from its
    // text), with a custom entry added whose name holds characters the encoding holds and others
    // it does not: it is written in the encoding it declares (libxml2, decoding by the
    // declaration itself, reads the document the program holds), the others as references; read
    // again and written again, it gives the same bytes.
    void declaredEncodingsReadBack_data()
    {
        QTest::addColumn<QString>("encoding"); // as the file declares it
        QTest::addColumn<QString>("iconvName");
        QTest::addColumn<QString>("held"); // characters beyond ASCII the encoding holds
        QTest::addColumn<QString>("notHeld");
        QTest::newRow("ISO-8859-1") << "ISO-8859-1" << "ISO-8859-1" << QStringLiteral("é ß ÿ ±") << QStringLiteral("€ Ω 日本");
        QTest::newRow("windows-1252") << "windows-1252" << "WINDOWS-1252" << QStringLiteral("€ é ‰ Ÿ") << QStringLiteral("Ω 日本");
        // Bytes the encoding leaves undefined, which Qt's codecs still take a character to.
        QTest::newRow("windows-1252, its five undefined bytes")
            << "windows-1252" << "WINDOWS-1252" << QStringLiteral("€ Ž ž")
            << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
        QTest::newRow("windows-1253, its undefined 0xAA") << "windows-1253" << "WINDOWS-1253" << QStringLiteral("Ω ά")
                                                          << QStringLiteral("\u00AA\u0081");
        QTest::newRow("windows-874, its private-use holes") << "windows-874" << "CP874" << QStringLiteral("ก ฿ €")
                                                            << QStringLiteral("\uF8C1\u0081");
        QTest::newRow("UTF-16, with its byte-order mark") << "UTF-16" << "UTF-16" << QStringLiteral("é € Ω 日本 😀") << QString();
        QTest::newRow("US-ASCII") << "US-ASCII" << "US-ASCII" << QString() << QStringLiteral("é € 日本");
        QTest::newRow("lower case") << "iso-8859-1" << "ISO-8859-1" << QStringLiteral("é") << QStringLiteral("€");
    }
    void declaredEncodingsReadBack()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, iconvName);
        QFETCH(QString, held);
        QFETCH(QString, notHeld);
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<!-- entries%2 -->\n<timings>\n"
                                            " <timing>\n  <name>HD%2</name>\n  <note value=\"a%2\"><![CDATA[<%2>]]></note>\n"
                                            " </timing>\n</timings>\n")
                                 .arg(encoding, held);
        QString message;
        const QByteArray file = runPeer(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                                                  QStringLiteral("-t"), iconvName},
                                        text.toUtf8(), &message);
        QVERIFY2(!file.isEmpty(), qPrintable(message));
        QDomDocument doc;
        QVERIFY2(parse(file, &doc, &message), qPrintable(message));
        QCOMPARE(doc.documentElement().firstChildElement().firstChildElement(QStringLiteral("name")).text(), "HD" + held);

        QDomElement timing = doc.documentElement().appendChild(doc.createElement(QStringLiteral("timing"))).toElement();
        timing.appendChild(doc.createElement(QStringLiteral("name")))
            .appendChild(doc.createTextNode(QStringLiteral("Custom ") + held + notHeld + QStringLiteral(" \r&<")));
        timing.setAttribute(QStringLiteral("note"), held + notHeld);
        for (const int indent : {1, 4}) {
            QString error;
            const QByteArray bytes = xmlDocumentBytes(doc, indent, &error);
            QVERIFY2(!bytes.isEmpty(), qPrintable(error));
            const QStringList peer = peerShape(bytes, &message);
            QVERIFY2(!peer.isEmpty(), qPrintable(QStringLiteral("xmllint refused what was written: ") + message));
            QCOMPARE(peer, withoutDeclaration(shape(doc)));
            QDomDocument back;
            QVERIFY2(parse(bytes, &back, &message), qPrintable(message));
            QCOMPARE(shape(back), shape(doc));
            QCOMPARE(xmlDocumentBytes(back, indent), bytes);
            if (encoding == QLatin1String("US-ASCII"))
                QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }));
            if (encoding == QLatin1String("UTF-16"))
                QVERIFY(bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"));
        }
    }

    // Whatever QDom lets a caller make but the bytes cannot hold is refused, with why, at every
    // indentation; QDom wrote each of these as a file that its readers (the program's guard or
    // libxml2) refused or read as another document.
    void whatTheBytesCannotHoldIsRefused_data()
    {
        QTest::addColumn<DocumentMaker>("make");
        QTest::addColumn<QString>("why");
        const auto cdata = [](const QString& value) { return [=](QDomDocument& d) -> QDomNode { return d.createCDATASection(value); }; };
        const auto comment = [](const QString& value) { return [=](QDomDocument& d) -> QDomNode { return d.createComment(value); }; };
        const auto instruction = [](const QString& target, const QString& data) {
            return [=](QDomDocument& d) -> QDomNode { return d.createProcessingInstruction(target, data); };
        };
        const auto element = [](const QString& name) { return [=](QDomDocument& d) -> QDomNode { return d.createElement(name); }; };
        const auto reference = [](const QString& name) { return [=](QDomDocument& d) -> QDomNode { return d.createEntityReference(name); }; };
        const QString notXml = QStringLiteral("a character that XML cannot hold");
        const QString lone = QStringLiteral("a") + QChar(0xD83D);

        QTest::newRow("control character in a CDATA section") << inRoot(cdata("a\x01z")) << "a CDATA section holds " + notXml;
        QTest::newRow("U+FFFF in a comment") << inRoot(comment(QStringLiteral("a") + QChar(0xFFFF))) << "a comment holds " + notXml;
        QTest::newRow("escape in an instruction") << inRoot(instruction("pi", "\x1b[0m")) << "a processing instruction holds " + notXml;
        QTest::newRow("lone high surrogate ending a CDATA section, the last text") << inRoot(cdata(lone)) << "a CDATA section holds " + notXml;
        QTest::newRow("lone high surrogate ending a comment, the last node") << afterRoot(comment(lone)) << "a comment holds " + notXml;
        QTest::newRow("lone high surrogate ending an instruction, the last node")
            << afterRoot(instruction("pi", lone)) << "a processing instruction holds " + notXml;
        QTest::newRow("lone high surrogate ending the last attribute value") << DocumentMaker([lone] {
            QDomDocument doc;
            doc.appendChild(doc.createElement(QStringLiteral("data"))).toElement().setAttribute(QStringLiteral("z"), lone);
            return doc;
        }) << "a value holds " + notXml;

        QTest::newRow("\"--\" in a comment") << inRoot(comment("a--b")) << "a comment holds \"--\"";
        QTest::newRow("\"?>\" in an instruction") << inRoot(instruction("pi", "a?>b")) << "a processing instruction holds \"?>\"";
        QTest::newRow("\"?>\" ending the XML declaration early")
            << inRoot(element("x"), "version=\"1.0\"?><x/><?y") << "a processing instruction holds \"?>\"";
        QTest::newRow("instruction named xml in an element") << inRoot(instruction("xml", "x")) << "named \"xml\"";
        QTest::newRow("instruction named XML after the root") << afterRoot(instruction("XML", "x")) << "named \"XML\"";
        QTest::newRow("XML declaration after a comment") << DocumentMaker([] {
            QDomDocument doc;
            doc.appendChild(doc.createComment(QStringLiteral("first")));
            doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
            doc.appendChild(doc.createElement(QStringLiteral("data")));
            return doc;
        }) << "named \"xml\"";
        QTest::newRow("XML declaration no reader takes")
            << inRoot(element("x"), "version=\"1.1\"") << "the XML declaration is not one a reader takes";
        QTest::newRow("encoding no codec knows")
            << inRoot(element("x"), declaring("x-no-such-encoding")) << "x-no-such-encoding";

        QTest::newRow("element name starting with a digit") << inRoot(element("1st")) << "an element's name is not an XML name";
        QTest::newRow("element name with a space") << inRoot(element("a b")) << "an element's name is not an XML name";
        QTest::newRow("attribute name holding markup") << DocumentMaker([] {
            QDomDocument doc;
            doc.appendChild(doc.createElement(QStringLiteral("data"))).toElement().setAttribute(QStringLiteral("a=\"1\" b"), "2");
            return doc;
        }) << "an attribute's name is not an XML name";
        QTest::newRow("instruction name with a space") << inRoot(instruction("a b", "x")) << "a processing instruction's name is not an XML name";
        QTest::newRow("character reference as an entity") << inRoot(reference("#60")) << "an entity reference's name is not an XML name";
        QTest::newRow("document type name with a space") << ofType("a b", QString(), QString()) << "the document type's name is not an XML name";

        QTest::newRow("entity of a document without a document type") << inRoot(reference("nbsp")) << "does not declare";
        QTest::newRow("entity of a document type without an external part")
            << ofType("data", QString(), QString(), reference("nbsp")) << "does not declare";
        QTest::newRow("entity of a standalone document")
            << ofType("data", QString(), "x.dtd", reference("nbsp"), "version=\"1.0\" standalone=\"yes\"") << "does not declare";

        QTest::newRow("public identifier holding a double quote")
            << ofType("data", "a\"b", "x.dtd") << "the document type's public identifier holds";
        QTest::newRow("system identifier holding both quotes")
            << ofType("data", QString(), "a'b\"c") << "the document type's system identifier holds";

        QTest::newRow("two root elements") << afterRoot(element("more")) << "more than one root element";
        QTest::newRow("text outside the root element") << afterRoot([](QDomDocument& d) -> QDomNode { return d.createTextNode("x"); })
                                                       << "text outside its root element";
        QTest::newRow("CDATA section outside the root element") << afterRoot(cdata(" ")) << "text outside its root element";
        QTest::newRow("no root element") << DocumentMaker([] {
            QDomDocument doc;
            doc.appendChild(doc.createComment(QStringLiteral("nothing else")));
            return doc;
        }) << "no root element";

        QTest::newRow("a prefix bound to two namespaces on one element") << DocumentMaker([] {
            QDomDocument doc;
            QDomElement e = doc.createElementNS(QStringLiteral("urn:a"), QStringLiteral("p:data"));
            e.setAttributeNS(QStringLiteral("urn:b"), QStringLiteral("p:x"), QStringLiteral("1"));
            doc.appendChild(e);
            return doc;
        }) << "two attributes of one name";
        QTest::newRow("a namespace declaration given another value") << DocumentMaker([] {
            QDomDocument doc;
            QDomElement e = doc.createElementNS(QStringLiteral("urn:a"), QStringLiteral("p:data"));
            e.setAttribute(QStringLiteral("xmlns:p"), QStringLiteral("urn:other"));
            doc.appendChild(e);
            return doc;
        }) << "two attributes of one name";

        QTest::newRow("comment the encoding cannot hold")
            << inRoot(comment("5 €"), declaring("ISO-8859-1")) << "a comment holds a character the encoding \"ISO-8859-1\" cannot hold";
        QTest::newRow("CDATA section the encoding cannot hold")
            << inRoot(cdata("Ω"), declaring("windows-1252")) << "a CDATA section holds a character the encoding \"windows-1252\"";
        QTest::newRow("instruction the encoding cannot hold")
            << inRoot(instruction("pi", "é"), declaring("US-ASCII")) << "a processing instruction holds a character the encoding";
        QTest::newRow("element name the encoding cannot hold")
            << inRoot(element("café"), declaring("US-ASCII")) << "an element's name holds a character the encoding";
        // Qt's parser, the program's reader, reads the reference to such a character as another.
        QTest::newRow("text beyond U+FFFF the encoding cannot hold")
            << inRoot([](QDomDocument& d) -> QDomNode { return d.createTextNode(QStringLiteral("😀")); }, declaring("US-ASCII"))
            << "a value holds a character beyond U+FFFF the encoding \"US-ASCII\" cannot hold";
        QTest::newRow("attribute value beyond U+FFFF the encoding cannot hold") << DocumentMaker([] {
            QDomDocument doc;
            doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), declaring(QStringLiteral("ISO-8859-1"))));
            doc.appendChild(doc.createElement(QStringLiteral("data"))).toElement().setAttribute(QStringLiteral("a"),
                                                                                                QStringLiteral("😀"));
            return doc;
        }) << "a value holds a character beyond U+FFFF the encoding \"ISO-8859-1\" cannot hold";
        // Qt's UTF-32 codec writes what follows a character beyond U+FFFF twice.
        QTest::newRow("a codec that does not give back what it wrote")
            << inRoot([](QDomDocument& d) -> QDomNode { return d.createTextNode(QStringLiteral("a😀b")); }, declaring("UTF-32"))
            << "the encoding \"UTF-32\" does not give back what is written in it";
        QTest::newRow("system identifier the encoding cannot hold")
            << ofType("data", QString(), "é.dtd", nullptr, declaring("US-ASCII")) << "the document type holds a character the encoding";
    }
    void whatTheBytesCannotHoldIsRefused()
    {
        QFETCH(DocumentMaker, make);
        QFETCH(QString, why);
        const QDomDocument doc = make();
        for (const int indent : Indents) {
            QString error;
            const QByteArray bytes = xmlDocumentBytes(doc, indent, &error);
            QVERIFY2(bytes.isEmpty(), bytes.constData());
            QVERIFY2(error.contains(why), qPrintable(error));
        }
        QVERIFY2(qdomLoses(doc), doc.toByteArray(1).constData());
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
