#ifndef COPYHOLD_H
#define COPYHOLD_H

#include "filecopy.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>

namespace PlexaTest {

// Holds every copy of a browsed package at its start until released: what the window does while
// a copy runs, done when the copy is sure to be running.
class CopyHold
{
public:
    CopyHold()
    {
        state() = State();
        setCopyStepHook([](CopyStep step) {
            if (step != CopyStep::Opened)
                return;
            std::unique_lock<std::mutex> lock(mutex());
            state().held = true;
            wake().wait_for(lock, std::chrono::seconds(30), [] { return state().released; });
        });
    }
    ~CopyHold()
    {
        release();
        setCopyStepHook(nullptr);
    }
    bool held() const
    {
        const std::lock_guard<std::mutex> lock(mutex());
        return state().held && !state().released;
    }
    // Runs `start` (a Browse, which returns once its copy has ended) while a timer of the window's
    // thread runs `act` once the copy is held, then lets the copy go on; whether `act` ran.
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

} // namespace PlexaTest

#endif // COPYHOLD_H
