#ifndef PLAINTEXT_H
#define PLAINTEXT_H

class QLabel;
class QString;
class QWidget;

// Text from outside the program (a unit's reply, a server's or a user's file, a file name, a
// display's EDID) is shown as it was written. A label or text box reads text that looks like markup
// as rich text, and an <img src=...> in it has the window thread open that path: a FIFO would hold
// the window for good. Text boxes take such text through setPlainText(); labels through these,
// and keep the plain format once set, whoever writes them next.

// Shows `text` in `label` as written (the label is switched to Qt::PlainText).
void setPlainLabelText(QLabel* label, const QString& text);

// A new label that shows `text` as written.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

#endif // PLAINTEXT_H
