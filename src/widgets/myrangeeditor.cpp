#include "myrangeeditor.h"

#include "timescale.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

RangeValidator::RangeValidator(int bottom, int top, QObject* parent)
    : QValidator(parent)
    , m_bottom(qMin(bottom, top))
    , m_top(qMax(bottom, top))
{
}

QValidator::State RangeValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos)
    const bool negative = input.startsWith(QLatin1Char('-'));
    const QString digits = negative ? input.mid(1) : input;
    if (digits.isEmpty())
        return input.isEmpty() || m_bottom < 0 ? Intermediate : Invalid;
    if (digits.size() > 10)
        return Invalid;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
    }
    const qlonglong magnitude = digits.toLongLong();
    const qlonglong value = negative ? -magnitude : magnitude;
    if (value >= m_bottom && value <= m_top)
        return Acceptable;
    // Can more digits bring it into range? The magnitudes the sign allows:
    const qlonglong lowest = negative ? qMax<qlonglong>(-qlonglong(m_top), 0) : qMax<qlonglong>(m_bottom, 0);
    const qlonglong highest = negative ? -qlonglong(m_bottom) : qlonglong(m_top);
    for (qlonglong scale = 10; magnitude * scale <= highest; scale *= 10) {
        if ((magnitude + 1) * scale - 1 >= lowest)
            return Intermediate;
    }
    return Invalid;
}

MyRangeEditor::MyRangeEditor(QSlider* slider, QLineEdit* edit, const QString& command, QObject* parent)
    : QObject(parent)
    , m_slider(slider)
    , m_edit(edit)
    , m_command(command)
    , m_timer(new QTimer(this))
{
    connect(m_slider, SIGNAL(valueChanged(int)), this, SLOT(valueChanged(int)));
    connect(m_slider, SIGNAL(sliderPressed()), this, SLOT(sliderPressed()));
    connect(m_slider, SIGNAL(sliderReleased()), this, SLOT(sliderReleased()));
    connect(m_edit, SIGNAL(returnPressed()), this, SLOT(returnPressed()));
    m_edit->installEventFilter(this);

    m_timer->setSingleShot(true);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(sliderTimeout()));
}

void MyRangeEditor::setValue(int value)
{
    // A value from the device is shown, not sent back. The flag is restored rather than
    // cleared, so a reply arriving during a drag does not turn the rest of the drag into sends.
    const bool suppressed = m_suppressDebounce;
    m_suppressDebounce = true;
    m_slider->setValue(value);
    m_edit->setText(QString::number(m_slider->value()));
    m_suppressDebounce = suppressed;
}

void MyRangeEditor::valueChanged(int value)
{
    m_edit->setText(QString::number(value));
    if (!m_suppressDebounce)
        m_timer->start(TimeScale::ms(SettleTimeMs));
}

void MyRangeEditor::sliderPressed()
{
    // The release sends the value the drag ends on; a change still settling is part of it.
    m_timer->stop();
    m_suppressDebounce = true;
}

void MyRangeEditor::sliderReleased()
{
    m_suppressDebounce = false;
    sendSliderValue();
}

void MyRangeEditor::returnPressed()
{
    bool ok = false;
    const qlonglong typed = m_edit->text().trimmed().toLongLong(&ok, 10);
    if (!ok) {
        // Not a number: nothing is sent and the slider's value is shown again.
        m_edit->setText(QString::number(m_slider->value()));
        return;
    }

    m_timer->stop();
    m_suppressDebounce = true;
    m_slider->setValue(int(qBound(qlonglong(m_slider->minimum()), typed, qlonglong(m_slider->maximum()))));
    m_suppressDebounce = false;
    // The slider's clamped value is sent, so the device never gets a value outside its range.
    sendSliderValue();
}

bool MyRangeEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The line edit itself lets Enter pass silently when its validator does not accept
            // the text: then nothing is sent, so the applied value is shown again.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_edit->hasAcceptableInput()) {
                showAppliedValue();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Typed but never entered: not applied. A focus that only leaves with the window or
            // for a menu comes back, with the typing.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                showAppliedValue();
        }
    }
    return QObject::eventFilter(watched, event);
}

void MyRangeEditor::showAppliedValue()
{
    const QString applied = QString::number(m_slider->value());
    if (m_edit->text() != applied)
        m_edit->setText(applied);
}

void MyRangeEditor::sliderTimeout()
{
    sendSliderValue();
}

void MyRangeEditor::sendSliderValue()
{
    const QString value = QString::number(m_slider->value());
    m_edit->setText(value);
    emit sendCommand(m_command, value);
}
