#ifndef PORTHOLDER_H
#define PORTHOLDER_H

// Another program holding a serial port without a lock file, as terminal programs do: a process
// of its own (named "portholder" in /proc) that opens the node, sets line settings of its own
// (57600 baud, 7 data bits, even parity, 2 stop bits, canonical input with echo), and then takes
// an flock on the device or sets its exclusive flag (TIOCEXCL), and holds it until it is ended.
// Asked, it tells the line as it sees it through its own descriptor.

#include <QString>

#include <sys/types.h>

class PortHolder
{
public:
    enum class Hold { Flock, Exclusive };

    PortHolder(const QString& node, Hold hold);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // Whether it holds the port (else why not, in `problem`).
    bool holding() const { return !line.isEmpty(); }
    QString problem;
    pid_t pid() const { return child; }
    // Its process as the program names it: "<pid> (portholder)".
    QString processText() const;
    // The line as the holder sees it now: speed, the four flag words, the control characters and
    // the exclusive flag, as text; empty when it does not answer within the wait.
    QString lineNow();
    // The line as it set it up.
    QString line;

private:
    pid_t child = -1;
    int ask = -1;    // to the holder
    int answer = -1; // from it
};

#endif // PORTHOLDER_H
