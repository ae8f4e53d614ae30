#ifndef OFFTHREAD_H
#define OFFTHREAD_H

#include <functional>

// Runs `work` on a thread of its own and returns once it has ended, running the calling thread's
// event loop meanwhile (as delay() does): the window repaints, its timers run and its buttons take
// clicks while a long piece of plain work (unpacking an archive) goes on. The caller guards what
// those events may do meanwhile (a second start of the same work, objects deleted), and `work`
// touches nothing that lives on the calling thread but what the caller keeps alive and unread until
// the return (its locals).
//
// Returns true when the work ended while the event loop ran; false when the application was asked
// to quit meanwhile: the wait then ends at once, the work is asked to stop (offThreadStopRequested)
// and, the window being gone, its end is waited for without running events. Either way the work has
// ended when this returns. An exception
// thrown by `work` is thrown again here. Without an application object (or a thread to be had) the
// work runs in the caller's thread.
bool runOffThread(const std::function<void()>& work);

// Whether the work runOffThread runs on this thread is asked to stop: the program is closing, and
// nobody is left to take what the work makes. Long work asks between its pieces and, when asked,
// ends at once leaving nothing partial behind (what it made so far removed), so that the process
// ends with its window instead of when a copy or check of hundreds of MiB would have ended. False
// on any other thread.
bool offThreadStopRequested();

#endif // OFFTHREAD_H
