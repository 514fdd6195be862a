#include "TestStages.h"

#include "audio/ALPins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace kelvaton::test {
namespace {

// Is answers for the object's own class and its bases, but not for a sibling or derived class: an
// end stop is also a stop, while a plain stop is not an end stop.
TEST(Notifications, ClassFamilyIsTestedMostSpecificFirst) {
    NotifyPtr wave = MakeNotify<TOWStartWaveOperation>(FormatRecord{}, 0, 100.0);
    EXPECT_TRUE(wave->Is<TOWStartWaveOperation>());
    EXPECT_TRUE(wave->Is<TOWStartSampleRateOperation>());
    EXPECT_TRUE(wave->Is<TOWStartRateOperation>());
    EXPECT_TRUE(wave->Is<TOWStartOperation>());
    EXPECT_FALSE(wave->Is<TOWStartSpectrumOperation>());
    EXPECT_FALSE(wave->Is<TOWStopOperation>());

    NotifyPtr spectrum = MakeNotify<TOWStartSpectrumOperation>(44100.0, 128, 44100.0 / 128);
    EXPECT_TRUE(spectrum->Is<TOWStartSampleRateOperation>());
    EXPECT_FALSE(spectrum->Is<TOWStartWaveOperation>());
    EXPECT_EQ(spectrum->As<TOWStartSampleRateOperation>()->SampleRate(), 44100.0);

    NotifyPtr endStop = MakeNotify<TOWEndStopOperation>();
    EXPECT_TRUE(endStop->Is<TOWStopOperation>());
    EXPECT_FALSE(MakeNotify<TOWStopOperation>()->Is<TOWEndStopOperation>());

    NotifyPtr real = MakeNotify<SuppliedRealBufferOperation>(std::make_shared<std::vector<double>>(3, 1.0));
    EXPECT_TRUE(real->Is<TOWSuppliedBufferOperation>());
    EXPECT_EQ(real->As<SuppliedRealBufferOperation>()->Values()->size(), 3u);
    EXPECT_FALSE(MakeNotify<TOWSLPauseOperation>()->Is<TOWSLResumeOperation>());
    EXPECT_EQ(MakeNotify<TOWRealValueOperation>(2.5)->As<TOWRealValueOperation>()->Value(), 2.5);
    // As gives null when the class does not match, so a handler can test and cast in one step.
    EXPECT_EQ(MakeNotify<TOWBoolValueOperation>(true)->As<TOWRealValueOperation>(), nullptr);
}

TEST(Notifications, SequenceNumbersIncreaseAcrossThreadsWithoutDuplicates) {
    constexpr int PerThread = 2000;
    std::vector<std::uint32_t> numbers[4];
    std::vector<std::thread> threads;
    // The lambda refers to the array element, not to the loop variable, so each thread fills a
    // vector of its own and needs no lock. The vectors are read only after the joins.
    for (auto& list : numbers)
        threads.emplace_back([&list] {
            for (int i = 0; i < PerThread; ++i)
                list.push_back(MakeNotify<TOWSLResumeOperation>()->SequenceNumber());
        });
    for (auto& t : threads)
        t.join();
    std::vector<std::uint32_t> all;
    for (auto& list : numbers) {
        // is_sorted accepts equal neighbours, so duplicates are left to the check on the merged 4
        // * 2000 = 8000 numbers, where sorting puts equal ones side by side.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(all.end(), list.begin(), list.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

class FanOut : public ::testing::Test {
protected:
    SourceStage Source;
    SinkStage A, B, C;
};

TEST_F(FanOut, EverySinkGetsTheSameObjectInConnectionOrder) {
    std::vector<const TALStage*> order;
    // Connecting as B, A, C keeps the expected order different from the order in which the fixture
    // declares the sinks.
    for (SinkStage* s : {&B, &A, &C}) {
        Source.Out.Connect(s->In);
        s->OnReceive = [&order, s](const NotifyPtr&) {
            EXPECT_TRUE(s->LockHeldByCurrentThread());
            order.push_back(s);
        };
    }
    TALAudioBuffer block = CountingBlock(16);
    EXPECT_TRUE(Source.Out.SendBlock(block));
    EXPECT_EQ(order, (std::vector<const TALStage*>{&B, &A, &C}));
    const auto a = A.Received(), b = B.Received(), c = C.Received();
    ASSERT_EQ(a.size(), 1u);
    // Pointers are compared here: the sinks must share one notification, not hold equal copies.
    // The storage check below extends this to the samples, which are not copied on sending either.
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[0], c[0]);
    EXPECT_TRUE(a[0]->As<TOWSuppliedBufferOperation>()->Buffer().SharesStorageWith(block));
}

TEST_F(FanOut, AWritingSinkGetsAPrivateCopyAndTheOthersSeeTheBlockAsSent) {
    for (SinkStage* s : {&A, &B})
        Source.Out.Connect(s->In);
    TALAudioBuffer scaled;
    // A is connected first, so it writes before B is served. Its copy of the buffer must part from
    // the shared samples when scaled, or B would read doubled values.
    A.OnReceive = [&](const NotifyPtr& n) {
        scaled = n->As<TOWSuppliedBufferOperation>()->Buffer();
        scaled.Scale(2.0);
    };
    Source.Out.SendBlock(CountingBlock(8));
    const TALAudioBuffer& seenByB = B.Received()[0]->As<TOWSuppliedBufferOperation>()->Buffer();
    // Frame 7, channel 1 is sent as 71: A's scaled copy holds 142 and B still reads 71.
    EXPECT_EQ(scaled.ReadSample(7, 1), 142);
    EXPECT_EQ(seenByB.ReadSample(7, 1), 71);
}

TEST_F(FanOut, AThrowingSinkEndsTheDeliveryAndSendBlockReportsFalse) {
    for (SinkStage* s : {&A, &B, &C})
        Source.Out.Connect(s->In);
    // Only blocks make B throw; other notifications still pass through it.
    B.OnReceive = [](const NotifyPtr& n) {
        if (n->Is<TOWSuppliedBufferOperation>())
            throw std::runtime_error("sink failed");
    };
    // Sinks are served as A, B, C, so A already has the block when B throws and C is not reached.
    // SendBlock turns the exception into false, while Notify below lets it out to the caller.
    EXPECT_FALSE(Source.Out.SendBlock(CountingBlock(4)));
    EXPECT_EQ(A.Count<TOWSuppliedBufferOperation>(), 1u);
    EXPECT_EQ(C.Count<TOWSuppliedBufferOperation>(), 0u); // lost for the remaining sinks
    EXPECT_THROW(Source.Out.Notify(MakeNotify<TOWSuppliedBufferOperation>(CountingBlock(4))),
                 std::runtime_error);
    // The source is not stuck: a later delivery works.
    B.OnReceive = nullptr;
    EXPECT_TRUE(Source.Out.SendBlock(CountingBlock(4)));
    // A count of 1 also shows that neither failed delivery reached C afterwards.
    EXPECT_EQ(C.Count<TOWSuppliedBufferOperation>(), 1u);
}

TEST_F(FanOut, ALateSinkGetsTheLastStartAndResumeFirst) {
    Source.Out.Connect(A.In);
    FormatRecord first = MakeFormatRecord(22050, 1, 1, 16);
    FormatRecord second = MakeFormatRecord(44100, 3, 2, 16);
    Source.Out.Notify(MakeNotify<TOWStartWaveOperation>(first, 0, 100.0));
    Source.Out.Notify(MakeNotify<TOWStartWaveOperation>(second, 0, 100.0));
    Source.Out.SendBlock(CountingBlock(4));
    auto resume = MakeNotify<TOWSLResumeOperation>();
    Source.Out.Notify(resume);
    Source.Out.SendBlock(CountingBlock(4));

    // The source keeps the last start and the last resume, not blocks. B therefore gets two
    // notifications for the five sent so far: the second start, then the resume.
    Source.Out.Connect(B.In);
    auto got = B.Received();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[0]->Is<TOWStartWaveOperation>());
    EXPECT_EQ(got[0]->As<TOWStartWaveOperation>()->Format(), second);
    EXPECT_EQ(got[1], resume); // the same object, same sequence number
    Source.Out.SendBlock(CountingBlock(4));
    EXPECT_EQ(B.Received().size(), 3u);

    // A stop forgets both: a sink connected after it gets nothing.
    Source.Out.SendEndStop();
    Source.Out.Connect(C.In);
    EXPECT_TRUE(C.Received().empty());
}

TEST_F(FanOut, ADisconnectedSinkGetsAStopOfItsOwn) {
    Source.Out.Connect(A.In);
    Source.Out.Connect(B.In);
    // The stop goes to the leaving sink alone. B stays connected and sees nothing until the next
    // block.
    A.In.Disconnect();
    ASSERT_EQ(A.Received().size(), 1u);
    EXPECT_TRUE(A.Received()[0]->Is<TOWStopOperation>());
    EXPECT_FALSE(A.In.IsConnected());
    EXPECT_TRUE(B.Received().empty());
    Source.Out.SendBlock(CountingBlock(1));
    EXPECT_EQ(A.Received().size(), 1u);
    EXPECT_EQ(B.Received().size(), 1u);

    // Moving a sink to another source stops it on the old one.
    SourceStage other;
    // Connecting a sink that already has a source first disconnects it there, so the stop is the
    // last thing B logs; the new source has no start to replay. A has left already, which leaves
    // the old source without sinks.
    other.Out.Connect(B.In);
    EXPECT_TRUE(B.Received().back()->Is<TOWStopOperation>());
    EXPECT_FALSE(Source.Out.IsConnected());
    EXPECT_TRUE(B.In.IsConnected());
}

TEST_F(FanOut, DestroyingASourceStopsItsSinks) {
    auto source = std::make_unique<SourceStage>();
    source->Out.Connect(A.In);
    source.reset();
    EXPECT_FALSE(A.In.IsConnected());
    ASSERT_EQ(A.Received().size(), 1u);
    EXPECT_TRUE(A.Received()[0]->Is<TOWStopOperation>());
}

TEST_F(FanOut, ASinkThatFeedsItsOwnSourceHitsTheNestingGuard) {
    Source.Out.Connect(A.In);
    int depth = 0;
    // Each receipt sends again from inside the delivery, so the calls nest on one stack until the
    // guard throws.
    A.OnReceive = [&](const NotifyPtr& n) {
        ++depth;
        Source.Out.Notify(n); // around the loop again
    };
    try {
        Source.Out.Notify(MakeNotify<TOWSLResumeOperation>());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The pin depends on itself. Please protect with functional dependency.");
    }
    // The 201st nested Notify still reaches the sink; the one sent from there, the 202nd, throws
    // before the handler can count it.
    EXPECT_EQ(depth, 201);
    // The depth came back down: a plain delivery still works.
    A.OnReceive = nullptr;
    EXPECT_TRUE(Source.Out.SendBlock(CountingBlock(1)));
}

TEST_F(FanOut, GraphChangesFromInsideADeliveryAreRefused) {
    Source.Out.Connect(A.In);
    bool refused = false;
    // The error is caught inside the handler, so it does not end the delivery. Connecting here
    // would change the source's connections while it is serving them.
    A.OnReceive = [&](const NotifyPtr&) {
        try {
            Source.Out.Connect(B.In);
        } catch (const std::logic_error&) {
            refused = true;
        }
    };
    Source.Out.SendBlock(CountingBlock(1));
    EXPECT_TRUE(refused);
    EXPECT_FALSE(B.In.IsConnected());
}

TEST_F(FanOut, NotifyUpstreamReachesTheSourceWithItsLockHeld) {
    Source.Out.Connect(A.In);
    auto tick = MakeNotify<TOWMasterPumpOperation>(&A);
    // Nobody holds the source's lock here, so the notification arrives before the call returns and
    // the snapshot already contains it.
    A.In.NotifyUpstream(tick);
    auto up = Source.UpstreamSnapshot();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0], tick);
    // From inside a delivery (source lock already held by this thread): at once, synchronously.
    A.OnReceive = [&](const NotifyPtr&) { A.In.NotifyUpstream(MakeNotify<TOWQueryStreamOperation>()); };
    Source.Out.SendBlock(CountingBlock(1));
    EXPECT_EQ(Source.UpstreamSnapshot().size(), 2u);
    SinkStage lonely;
    lonely.In.NotifyUpstream(tick); // not connected: nothing, no error
}

TEST_F(FanOut, UpstreamAgainstTheLockOrderIsDeferredNotDeadlocked) {
    // One thread delivers downstream: it holds the source's lock and waits for A's. Another thread
    // holds A's lock and sends upstream. Waiting for the source's lock there would deadlock; the
    // notification must be deferred and delivered when the source's lock is released.
    Source.Out.Connect(A.In);
    // Tells the main thread that the holder has A's lock. The plain bool next to it needs no such
    // care, because it is read only after the holder has been joined.
    std::atomic<bool> holding{false};
    bool deferred = false;
    std::thread holder([&] {
        auto aLock = A.Lock();
        holding = true;
        // Sending upstream before the deliverer holds the source's lock would go straight through
        // and test nothing.
        while (!Source.LockedByAnyThread()) // the deliverer has the source and now waits for A
            std::this_thread::yield();
        A.In.NotifyUpstream(MakeNotify<TOWMasterPumpOperation>(&A));
        deferred = Source.Upstream.empty(); // the deliverer is still blocked on our lock
    });
    // The deliverer must not start earlier: it could finish before A's lock is taken, and the
    // holder would then wait forever for the source to become locked.
    while (!holding)
        std::this_thread::yield();
    std::thread deliverer([&] { Source.Out.SendBlock(CountingBlock(1)); });
    // The holder gives up A's lock when its lambda ends, which lets the deliverer finish. With
    // both threads joined, the deferred notification must have arrived.
    deliverer.join();
    holder.join();
    EXPECT_TRUE(deferred);
    auto up = Source.UpstreamSnapshot();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_TRUE(up[0]->Is<TOWMasterPumpOperation>());
    EXPECT_EQ(A.Count<TOWSuppliedBufferOperation>(), 1u);
}

TEST(PumpRequest, ClaimRules) {
    // Until someone claims the request, its pacing stage is the requester itself. A later claim
    // replaces an earlier one only with a strictly higher priority, and the requester stays on
    // record throughout.
    TALStage requester, first, second;
    auto req = MakeNotify<TOWPumpRequestOperation>(&requester, 1.0, 5);
    EXPECT_EQ(req->PacingStage(), &requester);
    EXPECT_EQ(req->State(), TOWPumpRequestOperation::PumpState::psRequested);
    EXPECT_TRUE(req->Claim(first, 0)); // unclaimed: any priority claims, whatever the requester's
    EXPECT_EQ(req->PacingStage(), &first);
    EXPECT_FALSE(req->Claim(second, 0)); // recorded priority 0 >= 0: left alone
    EXPECT_TRUE(req->Claim(second, 3));  // higher priority wins
    EXPECT_EQ(req->PacingStage(), &second);
    EXPECT_EQ(req->PacingPriority(), 3);
    EXPECT_EQ(req->Requester(), &requester);
    EXPECT_EQ(req->RequestedRate(), 1.0);
}

TEST(PumpRequest, RequesterReadsTheAnswerAfterNotify) {
    SourceStage source;
    SinkStage pacer, bystander;
    source.Out.Connect(bystander.In);
    source.Out.Connect(pacer.In);
    // Claim records the answer in the notification that the requester also holds, so it can be
    // read once Notify returns.
    pacer.OnReceive = [&](const NotifyPtr& n) {
        if (const auto* r = n->As<TOWPumpRequestOperation>())
            r->Claim(pacer, 0);
    };
    auto req = MakeNotify<TOWPumpRequestOperation>(&source, 1.0, 5);
    source.Out.Notify(req);
    EXPECT_EQ(req->PacingStage(), &pacer);
    // A fresh request is needed because the first one keeps its claim. The stop that the pacer
    // gets on disconnecting is no pump request, so its handler ignores it.
    auto unpaced = MakeNotify<TOWPumpRequestOperation>(&source, 1.0, 5);
    pacer.In.Disconnect();
    source.Out.Notify(unpaced);
    EXPECT_EQ(unpaced->PacingStage(), &source); // nobody claimed: self-paced
}

// Every handler is given the holder of its own stage's lock, however the lock was taken: by the
// downstream delivery, by an upstream one from a thread holding the source's lock, holding no lock,
// holding another stage's lock (the lock is tried), or from the mailbox of a busy source.
TEST(Pins, EveryHandlerIsGivenTheHolderOfItsOwnStagesLock) {
    SourceStage source;
    SinkStage sink;
    SinkStage other; // a stage whose lock a caller may hold
    source.Out.Connect(sink.In);
    sink.OnReceive = [&](const NotifyPtr& n) {
        if (n->Is<TOWSLResumeOperation>())
            sink.In.NotifyUpstream(MakeNotify<TOWQueryStreamOperation>()); // source's lock held here
    };
    source.Out.Notify(MakeNotify<TOWSLResumeOperation>());
    sink.In.NotifyUpstream(MakeNotify<TOWQueryStreamOperation>()); // no lock held
    {
        auto held = other.Lock();
        sink.In.NotifyUpstream(MakeNotify<TOWQueryStreamOperation>()); // tried: the source is free
    }
    // The source busy on another thread while this one holds another stage's lock: the mailbox.
    std::mutex mutex;
    std::condition_variable changed;
    bool sourceHeld = false;
    bool posted = false;
    std::thread holder([&] {
        auto lock = source.Lock();
        std::unique_lock wait(mutex);
        sourceHeld = true;
        changed.notify_all();
        changed.wait(wait, [&] { return posted; });
    }); // the release delivers the mail on this thread
    {
        std::unique_lock wait(mutex);
        changed.wait(wait, [&] { return sourceHeld; });
    }
    {
        auto held = other.Lock();
        sink.In.NotifyUpstream(MakeNotify<TOWQueryStreamOperation>());
    }
    {
        std::lock_guard wait(mutex);
        posted = true;
    }
    changed.notify_all();
    holder.join();

    auto lock = source.Lock();
    EXPECT_EQ(source.Upstream.size(), 4u);
    EXPECT_EQ(source.UpstreamHolders, std::vector<const TALStage*>(4, &source));
    auto sinkLock = sink.Lock();
    EXPECT_EQ(sink.Holders, std::vector<const TALStage*>(1, &sink));
}

// A stage with a source pin and a sink pin of one kind; the sink logs what reaches it.
template <class SourcePin, class SinkPin, class Item> class LoggingStage : public TALStage {
public:
    // The item is the handler's last argument (a notification handler is also given the lock holder).
    LoggingStage()
        : Out(*this), In(*this, [this](const auto&... args) {
              Log.push_back(std::get<sizeof...(args) - 1>(std::tie(args...)));
          }) {}
    ~LoggingStage() override { DisconnectAll(); }
    SourcePin Out;
    SinkPin In;
    std::vector<Item> Log;
};

using ValueStage = LoggingStage<TOWRealSourcePin, TOWRealSinkPin, double>; // starts at 0
using ArrayStage = LoggingStage<TSLOWRealSourcePin, RealArraySinkPin, NotifyPtr>;

TEST(ValuePins, ADifferentValueIsPassedOnAndALateSinkGetsTheCurrentOne) {
    ValueStage source, sink, late;
    source.Out.Connect(sink.In);
    source.Out.SetValue(1.5);
    source.Out.SetValue(1.5); // same: nothing
    source.Out.SetValue(-2.0);
    EXPECT_EQ(source.Out.Value(), -2.0);
    source.Out.Connect(late.In);
    // The leading 0.0 is the starting value, handed over on connection. The repeated 1.5 appears
    // once, and the late sink gets only the value current when it connects.
    EXPECT_EQ(sink.Log, (std::vector<double>{0.0, 1.5, -2.0}));
    EXPECT_EQ(late.Log, (std::vector<double>{-2.0}));
}

TEST(RealArrayPins, ArraysTravelSharedWithStartReplayAndStop) {
    ArrayStage source, scope, late;
    source.Out.Connect(scope.In);
    source.Out.Notify(MakeNotify<TOWStartSampleRateOperation>(44100.0, 0, 44100.0));
    auto array = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2, 3});
    EXPECT_TRUE(source.Out.SendArray(array));
    // Nothing had been sent when scope was connected, so its log holds just the start and the
    // array.
    ASSERT_EQ(scope.Log.size(), 2u);
    EXPECT_EQ(scope.Log[1]->As<SuppliedRealBufferOperation>()->Values(), array);
    source.Out.Connect(late.In);
    // The start is replayed to a late sink, but the array sent before it connected is not.
    ASSERT_EQ(late.Log.size(), 1u);
    EXPECT_TRUE(late.Log[0]->Is<TOWStartSampleRateOperation>());
    source.Out.SendStop();
    EXPECT_TRUE(scope.Log.back()->Is<TOWStopOperation>());
}

} // namespace
} // namespace kelvaton::test
