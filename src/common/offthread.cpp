#include "offthread.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace {
// The stop flag of the work running on this thread, if any.
thread_local const std::atomic<bool>* stopFlag = nullptr;
} // namespace

bool offThreadStopRequested()
{
    return stopFlag && stopFlag->load(std::memory_order_relaxed);
}

bool runOffThread(const std::function<void()>& work)
{
    if (!QCoreApplication::instance()) {
        work();
        return true;
    }
    QEventLoop loop;
    std::exception_ptr failure;
    std::atomic<bool> stop{false};
    std::thread worker;
    try {
        worker = std::thread([&] {
            stopFlag = &stop;
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // 1 tells the work's end from an application asked to quit (its loops end with 0, or
            // -1 once it is quitting). The call is queued to the loop's thread; when the loop has
            // already ended, the call is dropped with the loop after the join below.
            QMetaObject::invokeMethod(&loop, [&loop] { loop.exit(1); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        work();
        return true;
    }
    const bool ended = loop.exec() == 1;
    if (!ended)
        stop = true;
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return ended;
}
