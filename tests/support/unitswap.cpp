#include "unitswap.h"

#include "device.h"
#include "formtestutil.h"

#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool poll(QObject* page)
{
    return QMetaObject::invokeMethod(page, "checkDeviceCount", Qt::DirectConnection);
}

QStringList listed(QObject* page)
{
    QList<Device> units;
    if (!QMetaObject::invokeMethod(page, "updateDeviceList", Qt::DirectConnection, Q_RETURN_ARG(QList<Device>, units)))
        return {QStringLiteral("(the page has no updateDeviceList())")};
    return listedUnits(units);
}

} // namespace

void checkPollReportsAUnitSwappedOnItsPort(const UnitSwapSteps& steps)
{
    QTemporaryDir links;
    QVERIFY(links.isValid());
    const QString portName = links.filePath(QStringLiteral("ttyUSB0"));
    QObject* page = steps.startFirst(portName);
    QVERIFY2(page, "the first unit did not start");
    const QStringList first = listed(page);
    QCOMPARE(first.size(), 1);
    QVERIFY2(first.first().contains(", " + portName + ", "), qPrintable(first.first()));
    QVERIFY2(poll(page), "the page has no checkDeviceCount()"); // takes the ports as they are now
    QSignalSpy refresh(page, SIGNAL(refreshImmediately()));
    QVERIFY(refresh.isValid());
    poll(page);
    QCOMPARE(refresh.count(), 0);

    // Gone and another there under the same name, with no poll in between.
    steps.stopFirst();
    QVERIFY2(steps.startSecond(portName), "the second unit did not start");
    poll(page);
    QCOMPARE(refresh.count(), 1);
    const QString second = QStringLiteral("%1, %2, %3").arg(steps.secondName, portName).arg(steps.secondType);
    QCOMPARE(listed(page), QStringList{second});
    // The list answered: what the listing shows now is no change.
    poll(page);
    QCOMPARE(refresh.count(), 1);
}
