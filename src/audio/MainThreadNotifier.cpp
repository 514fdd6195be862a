#include "audio/MainThreadNotifier.h"

#include "audio/NoDestructor.h"

namespace kelvaton {

namespace {

// The states of destroyed notifiers, kept for the next ones (never freed: a queued request may
// still look at one).
struct KeptStates {
    std::mutex Mutex; // guards First; a leaf, taken when a notifier is made or destroyed
    TSLMainThreadNotify::State* First = nullptr;
};

KeptStates& Kept() {
    static NoDestructor<KeptStates> kept;
    return *kept;
}

} // namespace

TSLMainThreadNotify::TSLMainThreadNotify(IMainThreadPoster& poster, std::function<void()> callback)
    : Poster(poster) {
    {
        KeptStates& kept = Kept();
        std::lock_guard lock(kept.Mutex);
        Shared = kept.First;
        if (Shared != nullptr)
            kept.First = Shared->NextKept;
    }
    if (Shared == nullptr)
        Shared = new State;
    std::lock_guard lock(Shared->Mutex);
    Shared->Callback = std::move(callback);
}

TSLMainThreadNotify::~TSLMainThreadNotify() {
    Cancel();
    KeptStates& kept = Kept();
    std::lock_guard lock(kept.Mutex);
    Shared->NextKept = kept.First;
    kept.First = Shared;
}

void TSLMainThreadNotify::Cancel() {
    std::lock_guard lock(Shared->Mutex);
    Shared->Callback = nullptr;
    Shared->Generation.fetch_add(1);
}

void TSLMainThreadNotify::Run::operator()() const {
    std::lock_guard lock(Target->Mutex);
    if (Target->Generation.load() == Generation && Target->Callback)
        Target->Callback();
}

} // namespace kelvaton
