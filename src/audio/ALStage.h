#pragma once
// Stage base and the locks of the stream graph.
//
// LOCKING SCHEME (the only place it is written down; every stage and pin follows it)
//
//   1. The graph lock: one per process, many readers or one writer.
//        shared    - held by every delivery of a notification and by every stage lock (TALStageLock
//                    takes it first, so a stage lock can never be held without it);
//        exclusive - making or breaking connections, creating and destroying stages, and owner
//                    operations that must see no delivery in progress anywhere (the player's stop).
//      Re-entrant per thread: a thread that holds it (in either mode) may take it shared again at no
//      cost. A thread that holds it shared (that is, any stage lock or any delivery) must not ask for
//      it exclusively: TALGraphWriteLock throws std::logic_error instead of deadlocking.
//   2. Stage locks: one re-entrant lock per stage (a mutex taken once by its holder, who only counts
//      its re-entries), shared by its pins and its settings. A pin's handler always runs with its
//      stage's lock held; every setter that changes how a stage processes takes it too, so no
//      setting changes in the middle of a block.
//      Order: in stream order, upstream stage before downstream stage. A thread blocks on a stage lock
//      only when it holds no stage lock, or when it delivers downstream from a stage it holds.
//      Upstream deliveries (a sink pin's NotifyUpstream) never block on a lock out of order: when the
//      calling thread holds other stage locks and the target's lock is busy, the notification is put
//      in the target stage's mailbox and delivered by the thread that next releases that lock
//      (see TOWSinkPin::NotifyUpstream).
//   3. Private locks of a stage (queue locks, the pool lock, the notifier's lock): leaves. Nothing
//      else is locked while one of them is held, and no handler is called under one.
//
// Stages and pins are created, connected, disconnected and destroyed on the main thread while it
// holds no stage lock (all of these take the graph lock exclusively).
//
// Lock-holder types: TALGraphReadLock, TALGraphWriteLock, TALStageLock. They are the only way to take
// these locks. Internal functions that need a stage's lock held take a `const TALStageLock&` argument
// as proof.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvaton {

class TOWNotifyOperation;
class TOWPin;
class TOWSourcePin;

// Shared hold of the graph lock (re-entrant per thread). Blocks while a writer holds it.
class TALGraphReadLock {
public:
    TALGraphReadLock();
    ~TALGraphReadLock();
    TALGraphReadLock(const TALGraphReadLock&) = delete;
    TALGraphReadLock& operator=(const TALGraphReadLock&) = delete;

private:
    bool Acquired;
};

// Exclusive hold of the graph lock. Waits until no delivery is in progress anywhere. Re-entrant for a
// thread that already holds it exclusively. Throws std::logic_error when the thread holds the graph
// lock shared (it is inside a delivery or holds a stage lock): that wait could never end.
class TALGraphWriteLock {
public:
    TALGraphWriteLock();
    ~TALGraphWriteLock();
    TALGraphWriteLock(const TALGraphWriteLock&) = delete;
    TALGraphWriteLock& operator=(const TALGraphWriteLock&) = delete;

    // True when the calling thread holds the graph lock exclusively.
    static bool HeldByCurrentThread();

private:
    bool Acquired;
};

class TALStage;

// Holds a stage's lock, and the graph lock shared before it. Re-entrant. May block (see order above).
class TALStageLock {
public:
    explicit TALStageLock(const TALStage& stage);
    ~TALStageLock();
    TALStageLock(const TALStageLock&) = delete;
    TALStageLock& operator=(const TALStageLock&) = delete;

    const TALStage& Stage() const { return Locked; }

private:
    friend class TALStage;
    friend class TOWSinkPin;
    struct Borrowed {};
    // The calling thread holds the stage's lock already (taken with TryLock): a holder that proves it
    // to the handler and leaves the release to whoever took it.
    TALStageLock(const TALStage& stage, Borrowed) : Locked(stage), Owns(false) {}

    TALGraphReadLock Graph;
    const TALStage& Locked;
    bool Owns = true;
};

// Base of every stream stage: owns the stage lock, the upstream mailbox and the list of its pins.
// Not copyable. A derived stage's destructor must call DisconnectAll() (or disconnect its pins) and
// end its own threads before its members go away, so that no handler runs into a half-destroyed
// stage.
class TALStage {
public:
    TALStage();
    virtual ~TALStage();
    TALStage(const TALStage&) = delete;
    TALStage& operator=(const TALStage&) = delete;

    // Any thread; may block. The stage lock as a holder object.
    TALStageLock Lock() const { return TALStageLock(*this); }
    bool LockHeldByCurrentThread() const;
    // Diagnostics and tests: some thread holds the stage lock at this moment.
    bool LockedByAnyThread() const { return Holder.load() != std::thread::id{}; }

    // Main thread, holding no stage lock; takes the graph lock exclusively. Disconnects every pin of
    // this stage; each sink pin that is disconnected receives a TOWStopOperation first.
    void DisconnectAll();

    // True when the calling thread holds at least one stage lock (of any stage).
    static bool CurrentThreadHoldsStageLock();

private:
    friend class TALStageLock;
    friend class TOWPin;
    friend class TOWSinkPin;
    friend class TOWSourcePin;

    struct MailItem {
        TOWSourcePin* Pin;
        std::shared_ptr<const TOWNotifyOperation> Notification;
    };

    void LockBlocking() const;
    bool TryLock() const;
    void Unlock() const;
    void UnlockNoDrain() const;
    void DrainMailbox() const;

    // Mailbox: upstream notifications that could not be delivered at once without taking this lock
    // out of order. Guarded by MailMutex (a leaf lock).
    void Post(TOWSourcePin& pin, std::shared_ptr<const TOWNotifyOperation> n) const;
    void ForgetPin(const TOWSourcePin& pin) const;

    // Re-entry by the holder: counted, without touching Mutex (a stage's own lock is taken again
    // at every step of a block: its pins, its settings' getters). False when this thread does not
    // hold the lock.
    bool ReenterIfHeld() const;
    void TookMutex() const; // Mutex just taken: this thread holds the stage lock once

    // The stage lock itself, taken once by its holder however often it re-enters, and who holds
    // it (for re-entrancy, and the checks by the pins).
    mutable std::mutex Mutex;
    mutable std::atomic<std::thread::id> Holder{};
    mutable unsigned HoldDepth = 0; // guarded by Mutex

    mutable std::mutex MailMutex;
    mutable std::vector<MailItem> Mail;  // guarded by MailMutex
    mutable std::vector<MailItem> Spare; // guarded by Mutex; reused to run the mail without allocating
    mutable std::atomic<bool> MailPending{false};

    // Pins created on this stage, in creation order. Guarded by the graph lock (changed exclusively).
    std::vector<TOWPin*> Pins;
};

} // namespace kelvaton
