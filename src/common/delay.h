#ifndef DELAY_H
#define DELAY_H

// The one blocking wait of the serial and network exchanges. Returns when `ms` milliseconds
// (a pause: TimeScale::pauseMs) have passed, running the event loop meanwhile: until the deadline
// it processes events for up to 50 ms, then sleeps up to 5 ms; the last pass through the event
// loop comes after the last sleep, and one more after a pass that a handler held past the
// deadline. It never waits past the deadline, but for what such a handler took.
// delay(1) makes at least one pass through the event loop.
void delay(int ms);
// The same wait, for a unit's answer that comes within it (a device wait: TimeScale::ms), where
// delay() is a pause that waits for nothing.
void delayForAnswer(int ms);

#endif // DELAY_H
