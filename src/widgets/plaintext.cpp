/*
 * Makes labels show text literally, filling new ones through the same setter.
 */
#include "plaintext.h"

#include <QLabel>

void setPlainLabelText(QLabel* label, const QString& text)
{
    // Set before the text, so markup in it is never parsed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setPlainLabelText(label, text);
    return label;
}
