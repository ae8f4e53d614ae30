#ifndef MYRANGEEDITOR_H
#define MYRANGEEDITOR_H

#include <QObject>
#include <QString>
#include <QValidator>

class QLineEdit;
class QSlider;
class QTimer;

// The text field of a range editor takes whole numbers within [bottom, top], with ASCII digits
// and an optional leading "-" whatever the user's locale. A keystroke that cannot lead to such a
// number is refused as it is typed ("999" where 100 is the top), so a field never holds a value
// the unit will not get; what may still become one ("", "-") is Intermediate.
class RangeValidator : public QValidator
{
    Q_OBJECT

public:
    RangeValidator(int bottom, int top, QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

    int bottom() const { return m_bottom; }
    int top() const { return m_top; }

private:
    int m_bottom;
    int m_top;
};

// Couples a slider and a line edit that show one adjustment of a device, and reports a settled
// value as sendCommand(command, value):
// - a drag sends once, when the slider is released;
// - keyboard, wheel and page steps send once, when the slider has rested for 700 ms;
// - Enter in the line edit sends the typed number at once, clamped to the slider's range.
// setValue() shows a value read from the device without sending it. A text that is not sent (Enter
// on a field its validator does not accept, or focus leaving a field that was not entered) is
// replaced by the slider's value: the field never shows a value that was not applied.
class MyRangeEditor : public QObject
{
    Q_OBJECT

public:
    MyRangeEditor(QSlider* slider, QLineEdit* edit, const QString& command, QObject* parent = nullptr);

    void setValue(int value);

    QSlider* slider() const { return m_slider; }
    QLineEdit* edit() const { return m_edit; }
    QString command() const { return m_command; }

    static constexpr int SettleTimeMs = 700;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sendCommand(const QString& command, const QString& param);

public slots:
    void valueChanged(int value);
    void sliderPressed();
    void sliderReleased();
    void returnPressed();
    void sliderTimeout();

private:
    void sendSliderValue();
    // Puts the slider's (the applied) value back into the line edit.
    void showAppliedValue();

    QSlider* m_slider;
    QLineEdit* m_edit;
    QString m_command;
    QTimer* m_timer;
    // While set, slider changes only update the line edit and start no settle timer.
    bool m_suppressDebounce = false;
};

#endif // MYRANGEEDITOR_H
