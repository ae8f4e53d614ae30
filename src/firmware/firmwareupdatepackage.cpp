#include "firmwareupdatepackage.h"
#include "unpackedpackage.h"
#include "xmlguard.h"
#include "xmlread.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>

namespace {

// The values of a description, each read through here, line breaks dropped (a value written over
// two lines reads as the lines joined, as the catalogue's authors have always had it). How a
// value is read follows what the upload does with it:
// - a value that drives what is sent (a line setting, a command, a delay) is a leaf's own text
//   within its bound; the first that is not (it holds elements, or is longer) is kept as the
//   reason the package is refused: none of them is ever dropped or cut;
// - the success message, which the upload waits for, is its whole text (a server may break it
//   with <br/>), within its bound or the package is refused, since a cut message would be found
//   before the unit has printed it;
// - a value the upload carries but never uses (the instruction page, the transfer protocol, the
//   time-out) is its whole text, cut at its bound: nothing it holds refuses a package.
class Values
{
public:
    // The text of `element`, a value that drives what is sent; empty when it is missing.
    QString of(const QDomElement& element, int maxLength)
    {
        QString text;
        QString why;
        if (!XmlRead::value(element, maxLength, &text, &why))
            refuse(why);
        return joined(text);
    }
    // The text of the first element named `name` at any depth inside `parent`.
    QString first(const QDomElement& parent, const QString& name, int maxLength)
    {
        return of(XmlRead::firstDescendant(parent, name), maxLength);
    }
    // The whole text of the first element named `name` at any depth inside `parent`, the markup
    // inside left out; refused past `maxLength`.
    QString awaited(const QDomElement& parent, const QString& name, int maxLength)
    {
        QString text;
        if (XmlRead::wholeText(XmlRead::firstDescendant(parent, name), maxLength, &text) == XmlRead::Value::TooLong) {
            refuse(XmlRead::refusal(XmlRead::Value::TooLong, name, maxLength));
            return QString();
        }
        return joined(text);
    }
    // The whole text of `element`, cut at MaxFwPackageCarriedLength.
    static QString carried(const QDomElement& element)
    {
        QString text;
        if (XmlRead::wholeText(element, MaxFwPackageCarriedLength, &text) == XmlRead::Value::TooLong)
            qDebug() << "readFwPackage:" << element.tagName() << "cut to" << MaxFwPackageCarriedLength << "characters";
        return joined(text);
    }
    void refuse(const QString& why)
    {
        if (m_refusal.isEmpty())
            m_refusal = why;
    }
    // Why the description cannot be used; empty while it can.
    QString refusal() const { return m_refusal; }

private:
    static QString joined(QString text)
    {
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        return text;
    }

    QString m_refusal;
};

// A decimal number with an optional sign; 0 when the text is anything else.
int decimal(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Whether an element named `name` stands between `element` and `top`.
bool insideAnother(const QDomElement& element, const QString& name, const QDomNode& top)
{
    for (QDomNode n = element.parentNode(); !n.isNull() && n != top; n = n.parentNode()) {
        if (n.nodeName() == name)
            return true;
    }
    return false;
}

// The elements named `name` at any depth inside `parent` (at most `max`); refused when there are
// more, or when one stands inside another: every value inside would be read once for each.
QList<QDomElement> containers(const QDomElement& parent, const QString& name, int max, Values& values)
{
    const QList<QDomElement> found = XmlRead::descendants(parent, name, max + 1);
    if (found.size() > max) {
        values.refuse(QStringLiteral("more than %1 <%2> elements in one <%3>").arg(max).arg(name, parent.nodeName()));
        return {};
    }
    for (const QDomElement& e : found) {
        if (insideAnother(e, name, parent)) {
            values.refuse(QStringLiteral("a <%1> element stands inside another").arg(name));
            return {};
        }
    }
    return found;
}

} // namespace

FwPackageRead readFwPackage(const QByteArray& xml, const QString& productName, const QString& directory)
{
    FwPackageRead read;
    FwProduct& product = read.product;

    QDomDocument document;
    parseXmlGuarded(document, xml);

    QDomElement productNode;
    for (const QDomElement& e : XmlRead::descendants(document, QStringLiteral("product"))) {
        if (e.attribute(QStringLiteral("id")) == productName) {
            productNode = e;
            break;
        }
    }
    if (productNode.isNull()) {
        read.error = QStringLiteral("The products list has no firmware package for %1.").arg(productName);
        return read;
    }
    qDebug() << "readFwPackage: found prod node";
    product.version = productNode.attribute(QStringLiteral("version"));
    product.zipfile = productNode.attribute(QStringLiteral("zipfile"));

    Values values;
    auto refused = [&read, &values, &productName] {
        if (values.refusal().isEmpty())
            return false;
        read.error = QStringLiteral("The firmware package description of %1 cannot be used: %2.")
                         .arg(productName, values.refusal());
        return true;
    };
    const QDomElement connect = productNode.firstChildElement(QStringLiteral("connect"));
    product.baudRate = values.first(connect, QStringLiteral("baudRate"), MaxFwPackageTextLength);
    product.dataBits = values.first(connect, QStringLiteral("dataBits"), MaxFwPackageTextLength);
    product.parity = values.first(connect, QStringLiteral("parity"), MaxFwPackageTextLength);
    product.stopBits = values.first(connect, QStringLiteral("stopBits"), MaxFwPackageTextLength);
    product.flowControl = values.first(connect, QStringLiteral("flowControl"), MaxFwPackageTextLength);
    product.timeOutMillis = Values::carried(XmlRead::firstDescendant(connect, QStringLiteral("timeOutMillis")));
    product.instructionPage = Values::carried(productNode.firstChildElement(QStringLiteral("instructionPage")));
    product.directory = directory;

    const QList<QDomElement> fileNodes = containers(productNode, QStringLiteral("file"), MaxFwPackageFiles, values);
    if (refused())
        return read;
    if (fileNodes.isEmpty()) {
        read.error = QStringLiteral("The firmware package of %1 lists no files.").arg(productName);
        return read;
    }
    // The package's plain files (no folders, no symbolic links, no hidden files), listed once.
    const UnpackedPackage package(directory);
    QList<FwFile> files;
    qint64 matchWork = 0;
    for (const QDomElement& fileNode : fileNodes) {
        const QString prefix = fileNode.attribute(QStringLiteral("prefix"));
        if (prefix.size() > MaxFwPackagePrefixLength) {
            values.refuse(QStringLiteral("a file prefix is longer than %1 characters").arg(MaxFwPackagePrefixLength));
            refused();
            return read;
        }
        // The prefix is a wildcard pattern as a folder's name filter reads it, letter case ignored,
        // matched in steps that grow with name × pattern: the filter's own regular expression
        // backtracks for seconds over a few starred prefixes and long names that nearly match.
        // Names × prefixes has no bound of its own: the work is counted as it is done, and the
        // package refused once it is more than Install may hold the window for.
        const PackageFile bound =
            package.matching(NameRule::wildcard(prefix + QStringLiteral("*.bin")), &matchWork, MaxFwPackageMatchWork);
        const bool tooMuchWork = matchWork > MaxFwPackageMatchWork;
        if (tooMuchWork) {
            read.error = QStringLiteral("The firmware package of %1 cannot be used: its %2 file names are too many "
                                        "or too long to match against the %3 file prefixes of its description.")
                             .arg(productName)
                             .arg(package.fileCount())
                             .arg(fileNodes.size());
            return read;
        }
        if (!bound.ok()) {
            qDebug() << "The directory for this product needs to have exactly one file with the following prefix:"
                     << prefix;
            if (bound.refusal == PackageFile::Refusal::Shared)
                read.error = QStringLiteral("The package needs exactly one file named %1*.bin; it has %2 named %3.")
                                 .arg(prefix, QString::number(bound.entries), bound.name);
            else
                read.error = QStringLiteral("The package needs exactly one file named %1*.bin; it has %2.")
                                 .arg(prefix)
                                 .arg(bound.candidates.size());
            return read;
        }
        FwFile file;
        file.fileName = bound.name;
        file.successMsg = values.awaited(fileNode, QStringLiteral("successMsg"), MaxFwPackageTextLength);
        file.downloadDelayMillis =
            decimal(values.first(fileNode, QStringLiteral("downloadDelayMillis"), MaxFwPackageNumberLength));
        file.transferProtocol = Values::carried(XmlRead::firstDescendant(fileNode, QStringLiteral("transferProtocol")));
        for (const QDomElement& commandNode : containers(fileNode, QStringLiteral("command"), MaxFwFileCommands, values)) {
            FwCommand command;
            command.text = values.first(commandNode, QStringLiteral("text"), MaxFwPackageTextLength);
            command.crlf = values.first(commandNode, QStringLiteral("crlf"), MaxFwPackageNumberLength) == QLatin1String("true");
            command.delayMillis = decimal(values.first(commandNode, QStringLiteral("delayMillis"), MaxFwPackageNumberLength));
            file.commands.append(command);
        }
        if (refused())
            return read;
        qDebug() << "readFwPackage:" << file.fileName << file.successMsg << file.transferProtocol;
        files.append(file);
    }
    product.files = files;
    read.ok = true;
    return read;
}
