#include "formtestutil.h"

#include "device.h"
#include "timescale.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QLayout>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QWidget>

QString parentName(const QWidget* w)
{
    const QWidget* p = w->parentWidget();
    if (p && p->objectName() == QLatin1String("qt_tabwidget_stackedwidget"))
        p = p->parentWidget();
    return p ? p->objectName() : QString();
}

void bringToFront(QWidget* page)
{
    for (QWidget* w = page; w && w->parentWidget(); w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        if (!stack)
            continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
            tabs->setCurrentWidget(w);
        else
            stack->setCurrentWidget(w);
    }
}

void settleLayouts(QWidget* w)
{
    for (QLayout* l : w->findChildren<QLayout*>())
        l->activate();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

RenderExceptions mainFormRenderExceptions()
{
    RenderExceptions ex;
    ex.overlaps = {
        // the interface choices of "EDID Type" sit on the upper edge of the box each one opens
        {"digitalRadio", "digitalFrame"},
        {"analogRadio", "analogFrame"},
        // the 3D switch reaches one pixel into the frame it opens, and lies over it
        {"threeDPresent", "threeDFrame"},
        // a section caption of the EDID editor covers the top border of its box
        {"edidSizeLabel", "edidSizeBox"},
        {"edidSizeLabel_2", "edidSizeBox_2"},
        {"filterLabel", "filterTimingBox"},
        {"selectTimingLabel", "selectTimingBox"},
        {"hdmiColorLabel", "hdmiColorBox"},
        {"chromaticityLabel", "chromaticityBox"},
        {"colorimetryLabel", "chromaticityBox_2"},
        {"speakerAllocLabel", "speakerAllocBox"},
        {"selectAudioLabel", "selectAudioBox"},
        // "Select Function" stands above the line under it; only its empty lower margin reaches it
        {"functionLabel", "line_15"},
    };
    // the pictures behind the update progress bars, the panel behind Open, Save and Edit
    ex.backdrops << "barImage" << "barImage_2" << "topMenuFrame";
    // One pixel column wider than the Configure page, which cuts off their right border. The
    // window frame's geometry is pinned by tst_formframe, outside these form tests.
    ex.outside << "selectProductFrame" << "ConfiguratorTabs";
    return ex;
}

QAbstractButton* buttonWithText(QWidget* frame, const QString& text)
{
    for (QAbstractButton* b : frame->findChildren<QAbstractButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

int findEntry(const QComboBox* combo, const QString& part)
{
    for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) {
            const int end = at + part.size();
            if (end == text.size() || !text.at(end).isLetterOrNumber())
                return i;
        }
    }
    return -1;
}

bool pickEntry(QComboBox* combo, const QString& part)
{
    const int index = findEntry(combo, part);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    return true;
}

bool saveScreenshot(QWidget* widget, const QString& name)
{
    if (qEnvironmentVariableIsEmpty("PLEXA_SCREENSHOT_DIR"))
        return true;
    QCoreApplication::processEvents();
    return saveScreenshot(widget->grab().toImage(), name);
}

bool saveScreenshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("PLEXA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!image.save(path))
        return false;
    qInfo("screenshot: %s", qPrintable(path));
    return true;
}

QStringList listedUnits(const QList<Device>& units)
{
    QStringList texts;
    for (const Device& unit : units)
        texts.append(QStringLiteral("%1, %2, %3").arg(unit.name, unit.portName).arg(unit.type));
    return texts;
}

MessageStand::MessageStand(QStatusBar* bar, const QString& text)
{
    m_clock.start();
    connect(bar, &QStatusBar::messageChanged, this, [this, text](const QString& now) {
        const bool shown = now.startsWith(text);
        if (shown && m_shownAt < 0)
            m_shownAt = m_clock.elapsed();
        else if (!shown && m_shownAt >= 0 && m_goneAt < 0)
            m_goneAt = m_clock.elapsed();
    });
}

bool MessageStand::stoodItsTime(int shownMs) const
{
    return stoodMs() >= TimeScale::ms(shownMs, TimeScale::Limit) * 95 / 100 - 10;
}

bool waitForTimerPhase(int intervalMs, int dueAtMs)
{
    QElapsedTimer waited;
    waited.start();
    const auto dueAt = [intervalMs] {
        QElapsedTimer now;
        now.start();
        return int((now.msecsSinceReference() + intervalMs) % 1000);
    };
    while (qAbs(dueAt() - dueAtMs) > 10) {
        if (waited.elapsed() > 5000)
            return false;
    }
    return true;
}
