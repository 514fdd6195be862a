#include "app/QtMainThreadPoster.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kelvaton {

QtMainThreadPoster::QtMainThreadPoster() : WakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (WakeFd < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    Notifier = std::make_unique<QSocketNotifier>(WakeFd, QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] { RunQueued(); });
}

QtMainThreadPoster::~QtMainThreadPoster() {
    Notifier.reset();
    ::close(WakeFd);
}

void QtMainThreadPoster::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(Mutex);
        Queue.push_back(std::move(fn));
        if (WakePending)
            return; // the main thread takes it with what woke it
        WakePending = true;
    }
    const std::uint64_t one = 1;
    // The descriptor only counts: a write fails only when the count is full, and then it is set.
    [[maybe_unused]] const ssize_t written = ::write(WakeFd, &one, sizeof one);
}

void QtMainThreadPoster::RunQueued() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(WakeFd, &count, sizeof count); // lets the wake go
    {
        std::lock_guard lock(Mutex);
        while (!Queue.empty())
            Running.push_back(Queue.take_front());
        WakePending = false;
    }
    // What the callables post meanwhile wakes the main thread again and runs after this batch.
    while (!Running.empty())
        Running.take_front()();
}

} // namespace kelvaton
