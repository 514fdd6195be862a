#pragma once
// Posting to the main thread with Qt: each callable is queued on the application object's event
// queue and runs on the main thread, after everything posted before it.

#include "audio/MainThreadNotifier.h"

namespace kelvaton {

class QtMainThreadPoster : public IMainThreadPoster {
public:
    void Post(std::function<void()> fn) override;
};

} // namespace kelvaton
