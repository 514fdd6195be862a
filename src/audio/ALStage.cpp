#include "audio/ALStage.h"

#include "audio/ALPins.h"
#include "audio/NoDestructor.h"

#include <shared_mutex>
#include <stdexcept>

namespace kelvaton {

namespace {

// The process-wide graph lock. Never destroyed, so stages that outlive main() still find it.
std::shared_mutex& GraphMutex() {
    static NoDestructor<std::shared_mutex> mutex;
    return *mutex;
}

// What the calling thread holds; lets the lock holders be re-entrant and refuse the wrong order.
thread_local unsigned tGraphShared = 0;
thread_local unsigned tGraphExclusive = 0;
thread_local unsigned tStageLocks = 0;

} // namespace

TALGraphReadLock::TALGraphReadLock() : Acquired(tGraphShared == 0 && tGraphExclusive == 0) {
    if (Acquired)
        GraphMutex().lock_shared();
    ++tGraphShared;
}

TALGraphReadLock::~TALGraphReadLock() {
    --tGraphShared;
    if (Acquired)
        GraphMutex().unlock_shared();
}

TALGraphWriteLock::TALGraphWriteLock() : Acquired(tGraphExclusive == 0) {
    if (Acquired) {
        if (tGraphShared != 0 || tStageLocks != 0)
            throw std::logic_error("graph lock: exclusive access requested inside a delivery");
        GraphMutex().lock();
    }
    ++tGraphExclusive;
}

TALGraphWriteLock::~TALGraphWriteLock() {
    --tGraphExclusive;
    if (Acquired)
        GraphMutex().unlock();
}

bool TALGraphWriteLock::HeldByCurrentThread() {
    return tGraphExclusive != 0;
}

TALStageLock::TALStageLock(const TALStage& stage) : Locked(stage) {
    stage.LockBlocking();
}

TALStageLock::~TALStageLock() {
    if (Owns)
        Locked.Unlock();
}

TALStage::TALStage() = default;

TALStage::~TALStage() {
    // Derived stages disconnect first; whatever pins remain detach silently in their own destructors.
}

bool TALStage::LockHeldByCurrentThread() const {
    return Holder.load() == std::this_thread::get_id();
}

bool TALStage::CurrentThreadHoldsStageLock() {
    return tStageLocks != 0;
}

bool TALStage::ReenterIfHeld() const {
    // Only this thread can have stored its own id, so the answer cannot change under us.
    if (Holder.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    ++HoldDepth;
    return true;
}

void TALStage::TookMutex() const {
    HoldDepth = 1;
    Holder.store(std::this_thread::get_id());
    ++tStageLocks;
}

void TALStage::LockBlocking() const {
    if (ReenterIfHeld())
        return;
    Mutex.lock();
    TookMutex();
}

bool TALStage::TryLock() const {
    if (ReenterIfHeld())
        return true;
    if (!Mutex.try_lock())
        return false;
    TookMutex();
    return true;
}

void TALStage::UnlockNoDrain() const {
    if (--HoldDepth > 0)
        return;
    Holder.store(std::thread::id{});
    --tStageLocks;
    Mutex.unlock();
}

void TALStage::Unlock() const {
    const bool outermost = HoldDepth == 1;
    UnlockNoDrain();
    // The mail is looked for after the release: a poster that found the lock busy just before it
    // relies on this look (looking before the release would miss what arrives in between, and the
    // mail would wait for whoever takes the lock next, perhaps nobody).
    if (outermost)
        DrainMailbox();
}

void TALStage::DrainMailbox() const {
    // Whoever holds the lock when mail is pending delivers it; a poster that finds the lock busy
    // relies on the holder's release running this.
    while (MailPending.load() && TryLock()) {
        {
            std::lock_guard mail(MailMutex);
            Spare.swap(Mail);
            MailPending.store(false);
        }
        const TALStageLock holder(*this, TALStageLock::Borrowed{});
        for (MailItem& item : Spare) {
            try {
                item.Pin->ReceiveUpstream(holder, item.Notification);
            } catch (...) {
                // A deferred upstream notification has no sender left to report to.
            }
        }
        Spare.clear();
        UnlockNoDrain();
    }
}

void TALStage::Post(TOWSourcePin& pin, std::shared_ptr<const TOWNotifyOperation> n) const {
    {
        std::lock_guard mail(MailMutex);
        Mail.push_back(MailItem{&pin, std::move(n)});
        MailPending.store(true);
    }
    DrainMailbox();
}

void TALStage::ForgetPin(const TOWSourcePin& pin) const {
    std::lock_guard mail(MailMutex);
    std::erase_if(Mail, [&pin](const MailItem& item) { return item.Pin == &pin; });
}

void TALStage::DisconnectAll() {
    TALGraphWriteLock graph;
    for (TOWPin* pin : Pins)
        pin->DisconnectPin();
}

} // namespace kelvaton
