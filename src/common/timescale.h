#ifndef TIMESCALE_H
#define TIMESCALE_H

// The one place through which every wait, timer interval and time-out passes. Production runs at
// factor 1; tests shrink the device flows' waits so flows with minutes of prescribed waits run in
// seconds. The environment variable PLEXA_TIME_SCALE sets the starting factor of those waits.
class TimeScale
{
public:
    // What a time is for: each kind is scaled by a factor of its own.
    enum Kind {
        // A wait a device flow prescribes or gives a unit: its answer, a pause before the next
        // command, a restart, a poll. Simulated units scale theirs alike, so tests shrink these.
        Wait,
        // A bound on work whose pace is this machine's and not a unit's (a download, a post, a
        // server's answer), and how long a message stands for the user to read. Shrunk with the
        // waits, a loaded machine outran them: a download given up before the server could send
        // it, a message cleared before a test had looked at it. Tests keep them whole unless
        // they check them.
        Limit,
    };
    static double factor(Kind kind = Wait);
    static void setFactor(double factor, Kind kind = Wait);
    // ms scaled by the kind's factor; a positive time never scales to 0 (it stays at least 1 ms).
    // A wait is never shorter than the floor either (setWaitFloor), unless it is shorter whole.
    static int ms(int milliseconds, Kind kind = Wait);

    // Tests: the least a wait scales to (0, as in production: none). Shrunk by the factor alone,
    // a unit's answer wait of 500 ms is 10 ms at the suite's scale, less than a loaded machine
    // takes to carry an answer from a simulated unit's thread across a pty; raised to the floor
    // (or to its whole length, when that is shorter) it leaves the answer that room in every test.
    static void setWaitFloor(int milliseconds);
    static int waitFloor();
    // ms scaled by the waits' factor alone, never raised to the floor: a pause of a device flow
    // (delay(): before the next command, while a unit restarts, between two looks at a link) and
    // what a simulated unit takes (an answer's delay, a restart). A pause waits for nothing that
    // could come late, and a flow's pauses keep their relation to the unit's own times; raised,
    // the flows' minutes of pauses would cost the suite minutes.
    static int pauseMs(int milliseconds);
};

#endif // TIMESCALE_H
