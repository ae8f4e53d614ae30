// Icons made from PNG files read their files when first used, and then answer as Qt's own pixmap
// icon made from the same picture: sizes, pixmaps in every mode and state, null for an unreadable
// file.
#include "lazyfileicon.h"
#include "plexatest.h"
#include "resources.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

QImage argb(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage painted(const QIcon& icon, const QSize& size, QIcon::Mode mode)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(0, 0), size), Qt::AlignCenter, mode);
    return image;
}

void writePng(const QString& path, QColor colour, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
}

} // namespace

class TestLazyFileIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initPlexaResources();
        installLazyFileIcons();
        installLazyFileIcons(); // a second call changes nothing
    }

    // Against the plain pixmap icon of the same picture: what a button draws, at the picture's size,
    // smaller and larger, in every mode and state.
    void answersAsQtsOwnIcon_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("tool bar picture") << ":/images/Assets/EDID/BlankDocument.png";
        QTest::newRow("arrow") << ":/images/Assets/LeftArrow.png";
        QTest::newRow("summary button") << ":/images/Assets/EDID/ShowDiff.png";
    }
    void answersAsQtsOwnIcon()
    {
        QFETCH(QString, file);
        const QIcon lazy(file);
        const QIcon plain{QPixmap(file)};
        QVERIFY(!plain.isNull());
        QVERIFY(!lazy.isNull());
        for (QIcon::State state : {QIcon::Off, QIcon::On}) {
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
                QCOMPARE(lazy.availableSizes(mode, state), plain.availableSizes(mode, state));
                for (const QSize& size : {QSize(16, 16), QSize(48, 48), QSize(50, 30), QSize(400, 400)}) {
                    QCOMPARE(lazy.actualSize(size, mode, state), plain.actualSize(size, mode, state));
                    QCOMPARE(argb(lazy.pixmap(size, mode, state)), argb(plain.pixmap(size, mode, state)));
                }
            }
        }
        QCOMPARE(painted(lazy, QSize(40, 40), QIcon::Disabled), painted(plain, QSize(40, 40), QIcon::Disabled));
        // A copy answers the same.
        const QIcon copy = lazy;
        QCOMPARE(argb(copy.pixmap(QSize(32, 32))), argb(plain.pixmap(QSize(32, 32))));
    }

    // The file is read when the icon is first used, not when it is made; once read, the icon keeps
    // what it read.
    void readsTheFileWhenFirstUsed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        writePng(path, Qt::red, QSize(20, 10));
        const QIcon icon(path);
        writePng(path, Qt::blue, QSize(24, 12));
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(24, 12)});
        QCOMPARE(icon.pixmap(QSize(24, 12)).toImage().pixelColor(3, 3), QColor(Qt::blue));
        writePng(path, Qt::green, QSize(24, 12));
        QCOMPARE(icon.pixmap(QSize(24, 12)).toImage().pixelColor(3, 3), QColor(Qt::blue));
    }

    // A file that is missing, empty or not a picture makes a null icon, as with Qt's own engine;
    // a second file added later still counts, and so does one added after the first use.
    void unreadableFilesAndLaterFiles()
    {
        QTemporaryDir dir;
        const QString garbage = dir.filePath(QStringLiteral("garbage.png"));
        {
            QFile file(garbage);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a picture at all");
        }
        const QString empty = dir.filePath(QStringLiteral("empty.png"));
        QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
        for (const QString& path : {dir.filePath(QStringLiteral("missing.png")), garbage, empty}) {
            const QIcon icon(path);
            QVERIFY2(icon.isNull(), qPrintable(path));
            QVERIFY(icon.availableSizes().isEmpty());
            QVERIFY(icon.pixmap(QSize(16, 16)).isNull());
        }

        const QString small = dir.filePath(QStringLiteral("small.png"));
        const QString large = dir.filePath(QStringLiteral("large.png"));
        const QString selected = dir.filePath(QStringLiteral("selected.png"));
        writePng(small, Qt::red, QSize(16, 16));
        writePng(large, Qt::blue, QSize(32, 32));
        writePng(selected, Qt::green, QSize(16, 16));
        QIcon icon(garbage);
        icon.addFile(small);
        icon.addFile(large);
        QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
        QCOMPARE(icon.pixmap(QSize(32, 32)).toImage().pixelColor(1, 1), QColor(Qt::blue));
        icon.addFile(selected, QSize(), QIcon::Selected);
        QCOMPARE(icon.pixmap(QSize(16, 16), QIcon::Selected).toImage().pixelColor(1, 1), QColor(Qt::green));
        QCOMPARE(icon.pixmap(QSize(16, 16)).toImage().pixelColor(1, 1), QColor(Qt::red));
    }
};

PLEXA_TEST_MAIN(TestLazyFileIcon)
#include "tst_lazyfileicon.moc"
