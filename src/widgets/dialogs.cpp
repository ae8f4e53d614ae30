#include "dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QPointer>

namespace {

// Qt reads a message box's or an input dialog's text as HTML when its first line looks like
// markup, and an <img src=...> in it would have the window thread open that path (a FIFO holds it
// for good, a large table keeps it busy for a minute). What these show often quotes something from
// outside the program (a file name, a parser's message, a unit's reply), so the text is plain.
// Below: what QMessageBox's and QInputDialog's static functions do, with the label set to plain
// text before the text is set.
QMessageBox::Icon iconOf(DialogBackend::Kind kind)
{
    switch (kind) {
    case DialogBackend::Kind::Warning: return QMessageBox::Warning;
    case DialogBackend::Kind::Critical: return QMessageBox::Critical;
    case DialogBackend::Kind::Question: return QMessageBox::Question;
    default: return QMessageBox::Information;
    }
}

QMessageBox::StandardButton showPlainMessage(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, QString(), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    auto* buttonBox = box.findChild<QDialogButtonBox*>();
    // The first button that accepts is the default unless one of the offered buttons is named.
    if (defaultButton != QMessageBox::NoButton && !(buttons & defaultButton))
        defaultButton = QMessageBox::NoButton;
    for (uint mask = QMessageBox::FirstButton; mask <= QMessageBox::LastButton; mask <<= 1) {
        const uint standard = uint(buttons) & mask;
        if (!standard)
            continue;
        QPushButton* button = box.addButton(QMessageBox::StandardButton(standard));
        if (box.defaultButton())
            continue;
        if ((defaultButton == QMessageBox::NoButton && buttonBox
             && buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole)
            || (defaultButton != QMessageBox::NoButton && standard == uint(defaultButton)))
            box.setDefaultButton(button);
    }
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

// An input dialog owned by the call that shows it, and let go of if its parent takes it down
// while it is open (as QInputDialog's own static functions do).
struct OwnedInputDialog
{
    QPointer<QInputDialog> dialog;
    ~OwnedInputDialog() { delete dialog; }
    QInputDialog* operator->() const { return dialog; }
    // Shows it; true when it was accepted and is still there to be read.
    bool accepted() const { return dialog->exec() == QDialog::Accepted && dialog; }
};

// An input dialog whose label shows its text as written.
QInputDialog* plainInputDialog(QWidget* parent, const QString& title, const QString& label)
{
    auto* dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(QString()); // makes the label
    if (auto* shown = dialog->findChild<QLabel*>())
        shown->setTextFormat(Qt::PlainText);
    dialog->setLabelText(label);
    return dialog;
}

class QtDialogBackend : public DialogBackend
{
public:
    QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        return showPlainMessage(iconOf(kind), parent, title, text, buttons, defaultButton);
    }

    QString path(Kind kind, QWidget* parent, const QString& caption, const QString& dir,
                 const QString& filter) override
    {
        switch (kind) {
        case Kind::SaveFile:
            return QFileDialog::getSaveFileName(parent, caption, dir, filter);
        case Kind::ExistingDirectory:
            return QFileDialog::getExistingDirectory(parent, caption, dir);
        default:
            return QFileDialog::getOpenFileName(parent, caption, dir, filter);
        }
    }

    QString item(QWidget* parent, const QString& title, const QString& label, const QStringList& items, int current,
                 bool editable, bool* ok) override
    {
        const QString text = items.value(current);
        OwnedInputDialog dialog{plainInputDialog(parent, title, label)};
        dialog->setComboBoxItems(items);
        dialog->setTextValue(text);
        dialog->setComboBoxEditable(editable);
        const bool accepted = dialog.accepted();
        if (ok)
            *ok = accepted;
        return accepted ? dialog->textValue() : text;
    }

    QString text(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                 const QString& text, bool* ok) override
    {
        OwnedInputDialog dialog{plainInputDialog(parent, title, label)};
        dialog->setTextValue(text);
        dialog->setTextEchoMode(mode);
        const bool accepted = dialog.accepted();
        if (ok)
            *ok = accepted;
        return accepted ? dialog->textValue() : QString();
    }

    int integer(QWidget* parent, const QString& title, const QString& label, int value, int min, int max, int step,
                bool* ok) override
    {
        OwnedInputDialog dialog{plainInputDialog(parent, title, label)};
        dialog->setIntRange(min, max);
        dialog->setIntValue(value);
        dialog->setIntStep(step);
        const bool accepted = dialog.accepted();
        if (ok)
            *ok = accepted;
        return accepted ? dialog->intValue() : value;
    }
};

QtDialogBackend qtBackend;
DialogBackend* currentBackend = &qtBackend;

} // namespace

void Dialogs::setBackend(DialogBackend* backend)
{
    currentBackend = backend ? backend : &qtBackend;
}

DialogBackend* Dialogs::backend()
{
    return currentBackend;
}

QMessageBox::StandardButton Dialogs::information(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    return currentBackend->message(DialogBackend::Kind::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Dialogs::warning(QWidget* parent, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return currentBackend->message(DialogBackend::Kind::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Dialogs::critical(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return currentBackend->message(DialogBackend::Kind::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Dialogs::question(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return currentBackend->message(DialogBackend::Kind::Question, parent, title, text, buttons, defaultButton);
}

QString Dialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return currentBackend->path(DialogBackend::Kind::OpenFile, parent, caption, dir, filter);
}

QString Dialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return currentBackend->path(DialogBackend::Kind::SaveFile, parent, caption, dir, filter);
}

QString Dialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return currentBackend->path(DialogBackend::Kind::ExistingDirectory, parent, caption, dir, QString());
}

QString Dialogs::getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                         int current, bool editable, bool* ok)
{
    return currentBackend->item(parent, title, label, items, current, editable, ok);
}

QString Dialogs::getText(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                         const QString& text, bool* ok)
{
    return currentBackend->text(parent, title, label, mode, text, ok);
}

int Dialogs::getInt(QWidget* parent, const QString& title, const QString& label, int value, int min, int max,
                    int step, bool* ok)
{
    return currentBackend->integer(parent, title, label, value, min, max, step, ok);
}
