#include "xmlguard.h"
#include "regularfile.h"

#include <QDomDocument>
#include <QXmlStreamReader>

namespace {

struct Verdict
{
    bool ok = true;
    QString message;
    int line = 0;
    int column = 0;
};

// Reads the whole document as a stream and stops at the first element past the depth limit.
// Entity references declared in the document are expanded by the stream as by the parser, so
// elements they hold count too. The stream is stricter than the document parser in some ways
// (an XML version other than 1.0, for one): whatever it refuses is refused, since the nesting
// behind the point where it stopped is unknown.
Verdict measure(QXmlStreamReader& reader)
{
    reader.setNamespaceProcessing(false); // prefixes are the parser's business
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > MaxXmlDepth) {
            return {false, QStringLiteral("elements nested deeper than %1 levels").arg(MaxXmlDepth),
                    int(reader.lineNumber()), int(reader.columnNumber())};
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (reader.hasError())
        return {false, reader.errorString(), int(reader.lineNumber()), int(reader.columnNumber())};
    return {};
}

Verdict tooLarge(qint64 size, const char* unit)
{
    return {false,
            QStringLiteral("%1 %2, more than the %3 an XML file may have").arg(size).arg(QLatin1String(unit)).arg(MaxXmlBytes),
            0, 0};
}

bool refuse(const Verdict& verdict, QString* message, int* line, int* column)
{
    if (message)
        *message = verdict.message;
    if (line)
        *line = verdict.line;
    if (column)
        *column = verdict.column;
    return false;
}

} // namespace

bool parseXmlGuarded(QDomDocument& doc, const QByteArray& bytes, bool namespaceProcessing, QString* message,
                     int* line, int* column)
{
    if (bytes.size() > MaxXmlBytes)
        return refuse(tooLarge(bytes.size(), "bytes"), message, line, column);
    Verdict verdict;
    if (xmlTextIsUtf8(bytes)) {
        // The parser reads bytes that are not UTF-8 as U+FFFD and goes on, where the stream
        // would stop: measure the text the parser will see.
        QString text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        QXmlStreamReader reader(text);
        verdict = measure(reader);
    } else {
        QXmlStreamReader reader(bytes); // the declared encoding or byte-order mark decides
        verdict = measure(reader);
    }
    if (!verdict.ok)
        return refuse(verdict, message, line, column);
    return doc.setContent(bytes, namespaceProcessing, message, line, column);
}

bool parseXmlGuarded(QDomDocument& doc, const QString& text, bool namespaceProcessing, QString* message, int* line,
                     int* column)
{
    if (text.size() > MaxXmlBytes)
        return refuse(tooLarge(text.size(), "characters"), message, line, column);
    QXmlStreamReader reader(text);
    const Verdict verdict = measure(reader);
    if (!verdict.ok)
        return refuse(verdict, message, line, column);
    return doc.setContent(text, namespaceProcessing, message, line, column);
}
