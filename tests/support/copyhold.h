#ifndef COPYHOLD_H
#define COPYHOLD_H

#include "filecopy.h"
#include "regularfile.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>

namespace PlexaTest {

// Holds a piece of work on its own thread at a step its test hook reports until released: what the
// window does while the work runs, done when the work is sure to be under way. One hold at a time.
class ThreadHold
{
public:
    ~ThreadHold() { release(); }
    bool held() const
    {
        const std::lock_guard<std::mutex> lock(mutex());
        return state().held && !state().released;
    }
    // Runs `start` (an action that returns once its work has ended) while a timer of the window's
    // thread runs `act` once the work is held, then lets the work go on; whether `act` ran.
    bool actWhileHeld(const std::function<void()>& start, const std::function<void()>& act)
    {
        QTimer meanwhile;
        bool acted = false;
        QObject::connect(&meanwhile, &QTimer::timeout, [&] {
            if (acted || !held())
                return;
            acted = true;
            act();
            release();
        });
        meanwhile.start(1);
        start();
        release();
        return acted;
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex());
        state().released = true;
        wake().notify_all();
    }

protected:
    ThreadHold()
    {
        const std::lock_guard<std::mutex> lock(mutex());
        state() = State();
    }
    // Called by the hook on the work's thread: waits there until released. With `firstOnly`, only
    // the first call waits (later work, such as another reader, goes on).
    static void holdHere(bool firstOnly)
    {
        std::unique_lock<std::mutex> lock(mutex());
        if (firstOnly && state().held)
            return;
        state().held = true;
        wake().wait_for(lock, std::chrono::seconds(60), [] { return state().released; });
    }

private:
    struct State {
        bool held = false;
        bool released = false;
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& wake()
    {
        static std::condition_variable w;
        return w;
    }
};

// Holds every copy of a browsed package at its start until released.
class CopyHold : public ThreadHold
{
public:
    CopyHold()
    {
        setCopyStepHook([](CopyStep step) {
            if (step == CopyStep::Opened)
                holdHere(false);
        });
    }
    ~CopyHold()
    {
        release();
        setCopyStepHook(nullptr);
    }
};

// Holds the first digest read that starts (an Install's check of its package) once it has read a
// piece of its file, until released; any other digest read meanwhile (a download's own) goes on.
class DigestHold : public ThreadHold
{
public:
    DigestHold()
    {
        setDigestReadHook([](qint64) { holdHere(true); });
    }
    ~DigestHold()
    {
        release();
        setDigestReadHook(nullptr);
    }
};

} // namespace PlexaTest

#endif // COPYHOLD_H
