/*
 * Each dialog call records what it shows, runs the hook, and only then takes one answer from the
 * queue, so the hook can still supply the answer to the very dialog it is called for. An exhausted
 * queue and a queued cancel look the same here: an invalid QVariant, which each call turns into
 * its own fallback.
 */
#include "scripteddialogs.h"

bool ScriptedDialogs::wasShown(const QString& textPart) const
{
    for (const Shown& s : m_shown) {
        if (s.text.contains(textPart) || s.title.contains(textPart))
            return true;
    }
    return false;
}

void ScriptedDialogs::clear()
{
    // The hook set by whenShown() stays in place; the record and the unused answers go.
    m_shown.clear();
    m_answers.clear();
}

void ScriptedDialogs::record(const Shown& shown)
{
    m_shown.append(shown);
    if (m_whenShown)
        m_whenShown(shown);
}

QVariant ScriptedDialogs::next()
{
    return m_answers.isEmpty() ? QVariant() : m_answers.dequeue();
}

QMessageBox::StandardButton ScriptedDialogs::message(Kind kind, QWidget*, const QString& title, const QString& text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    record({kind, title, text});
    const QVariant answer = next();
    if (answer.isValid())
        return QMessageBox::StandardButton(answer.toInt());
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    // Like a dialog closed with Escape: the escape button, else the first button offered.
    if (buttons & QMessageBox::Cancel)
        return QMessageBox::Cancel;
    if (buttons & QMessageBox::No)
        return QMessageBox::No;
    // Each button is one bit, so the lowest value offered wins, whatever its place on screen: Save
    // (0x800) before Yes (0x4000).
    for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1) {
        if (buttons & b)
            return QMessageBox::StandardButton(b);
    }
    return QMessageBox::Ok;
}

QString ScriptedDialogs::path(Kind kind, QWidget*, const QString& caption, const QString&, const QString&)
{
    record({kind, caption, caption});
    return next().toString();
}

QString ScriptedDialogs::item(QWidget*, const QString& title, const QString& label, const QStringList&, int, bool,
                              bool* ok)
{
    record({Kind::Item, title, label});
    const QVariant answer = next();
    if (ok)
        *ok = answer.isValid();
    return answer.toString();
}

QString ScriptedDialogs::text(QWidget*, const QString& title, const QString& label, QLineEdit::EchoMode,
                              const QString&, bool* ok)
{
    record({Kind::Text, title, label});
    const QVariant answer = next();
    // An empty text given as an answer is still a valid QVariant and sets *ok to true; a cancel or
    // an exhausted script sets it to false.
    if (ok)
        *ok = answer.isValid();
    return answer.toString();
}

int ScriptedDialogs::integer(QWidget*, const QString& title, const QString& label, int value, int, int, int, bool* ok)
{
    record({Kind::Integer, title, label});
    const QVariant answer = next();
    if (ok)
        *ok = answer.isValid();
    return answer.isValid() ? answer.toInt() : value;
}
