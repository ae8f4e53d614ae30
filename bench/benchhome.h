// What the benchmarks that run the program's window share: the home they start it in, the X
// display they paint on, and dialogs answered at once.
#ifndef BENCHHOME_H
#define BENCHHOME_H

#include "dialogs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// A home with the statistics question already answered (no), so nothing modal stands before the
// window or in its way.
inline void prepareBenchHome(const QString& home)
{
    QDir().mkpath(home + QStringLiteral("/VelmoPlexaT"));
    QFile stat(home + QStringLiteral("/VelmoPlexaT/VelmoPlexa-T-Stat.xml"));
    if (stat.open(QIODevice::WriteOnly))
        stat.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Info>\n<DataSheet>\n"
                   "    <acceptance>no</acceptance>\n</DataSheet>\n");
}

// Starts an Xvfb of our own before anything of Qt exists; returns its pid (-1 on failure) and
// puts its display name into `display`.
inline pid_t startXvfb(QByteArray* display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const QByteArray fd = QByteArray::number(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    QByteArray number;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid < 0 || number.isEmpty()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        return -1;
    }
    *display = ":" + number;
    return pid;
}

// Every dialog answered at once, without a window: a message box "No" (so "New EDID" opens the
// editor without the wizard), every other dialog cancelled.
class NoDialogs : public DialogBackend
{
public:
    QMessageBox::StandardButton message(Kind, QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    QString path(Kind, QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString item(QWidget*, const QString&, const QString&, const QStringList&, int, bool, bool* ok) override
    {
        *ok = false;
        return QString();
    }
    QString text(QWidget*, const QString&, const QString&, QLineEdit::EchoMode, const QString&, bool* ok) override
    {
        *ok = false;
        return QString();
    }
    int integer(QWidget*, const QString&, const QString&, int, int, int, int, bool* ok) override
    {
        *ok = false;
        return 0;
    }
};

// Every message box answered at once; the last one's text kept.
class LastMessage : public NoDialogs
{
public:
    QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        last = text;
        return NoDialogs::message(kind, parent, title, text, buttons, defaultButton);
    }
    QString last;
};

#endif // BENCHHOME_H
