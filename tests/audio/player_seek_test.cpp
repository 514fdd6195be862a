// A seek waits for the decoding chain to settle at the new place without the player's stage lock:
// meanwhile the pacer's takes and the delivery passes, which need that lock, go on, so a slow seek
// never holds up the sound device's thread.

#include "audio/ALDSAudioPlayer.h"
#include "audio/PlayerTestSupport.h"
#include "platform/SoundTestSupport.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace kelvaton::test {
namespace {

// Watches the seeking thread through GStreamer's debug log: the first time it logs from inside the
// wait for the chain's state while a seek is under way, it notes whether the stage lock is held and,
// when it is not, has another thread take that lock before the wait goes on. One for the program:
// a streaming thread may still be inside the log function just after it is removed.
class SeekWaitWatch {
public:
    static SeekWaitWatch& Instance() {
        static SeekWaitWatch watch;
        return watch;
    }
    // On the thread that is to seek.
    void Begin(const TALStage& player) {
        {
            std::lock_guard lock(Mutex);
            Player = &player;
            Seeker = std::this_thread::get_id();
            Waited = LockHeldInWait = OtherThreadTook = false;
        }
        WasActive = gst_debug_is_active();
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(&SeekWaitWatch::Log, this, nullptr);
        gst_debug_set_threshold_for_name("GST_STATES", GST_LEVEL_DEBUG);
        gst_debug_set_active(TRUE);
        Seeking = true;
    }
    void End() {
        Seeking = false;
        gst_debug_set_active(WasActive);
        gst_debug_unset_threshold_for_name("GST_STATES");
        gst_debug_remove_log_function(&SeekWaitWatch::Log);
        gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    }

    // Results, read after End().
    bool Waited = false;          // the seeking thread waited for the chain's state
    bool LockHeldInWait = false;  // it held the stage lock meanwhile
    bool OtherThreadTook = false; // another thread took the stage lock while it waited

private:
    static void Log(GstDebugCategory*, GstDebugLevel, const gchar*, const gchar* function, gint, GObject*,
                    GstDebugMessage*, gpointer self) {
        static_cast<SeekWaitWatch*>(self)->Seen(function);
    }
    void Seen(const gchar* function) {
        if (!Seeking || !function || std::strcmp(function, "gst_element_get_state_func") != 0)
            return;
        std::unique_lock lock(Mutex);
        if (std::this_thread::get_id() != Seeker || Waited)
            return;
        Waited = true;
        if (Player->LockHeldByCurrentThread()) {
            LockHeldInWait = true;
            return;
        }
        std::thread other([this] {
            auto stage = Player->Lock();
            std::lock_guard done(Mutex);
            OtherThreadTook = true;
            Took.notify_all();
        });
        Took.wait(lock, [&] { return OtherThreadTook; });
        lock.unlock();
        other.join();
    }

    std::atomic<bool> Seeking{false};
    std::mutex Mutex; // guards Player, Seeker and the results; a leaf
    std::condition_variable Took;
    const TALStage* Player = nullptr;
    std::thread::id Seeker;
    gboolean WasActive = FALSE; // the seeking thread's
};

TEST(PlayerSeek, TheWaitForTheChainHoldsNoStageLock) {
    TempDir dir;
    const auto path = dir / "long.wav";
    WriteSineWav(path, 44100, 2, 16, 4.0);
    ManualPoster poster;
    // A pacer that takes nothing: the player keeps it supplied, and its decoder soon waits behind
    // the full ring.
    RecordingSink pacer;
    pacer.ClaimPumpRequests = true;
    pacer.ClaimTellsTaken = true;
    TALDSAudioPlayer player{poster};
    player.OutputPin().Connect(pacer.In);
    player.SetFileName(path.string());
    player.Start();
    ASSERT_TRUE(pacer.WaitFor([](const std::vector<NotifyPtr>& log) { return FramesOf(log) >= 4410; }));

    {
        SeekWaitWatch& watch = SeekWaitWatch::Instance();
        watch.Begin(player);
        player.Seek(20'000'000);
        watch.End();
        ASSERT_TRUE(watch.Waited) << "the seek never waited for the chain";
        EXPECT_FALSE(watch.LockHeldInWait) << "the seek waited with the stage lock held";
        EXPECT_TRUE(watch.OtherThreadTook);
    }
    EXPECT_EQ(player.GetPosition(), 20'000'000);

    // The player goes on from the new place: the first block after the seek's drop is of it.
    const auto blockAfterDrop = [](const std::vector<NotifyPtr>& log) {
        return IndexOf<TOWSuppliedBufferOperation>(log, IndexOf<DropQueuedOperation>(log));
    };
    ASSERT_TRUE(
        pacer.WaitFor([&](const std::vector<NotifyPtr>& log) { return blockAfterDrop(log) < log.size(); }));
    const auto log = pacer.Log();
    const auto* first = log[blockAfterDrop(log)]->As<TOWSuppliedBufferOperation>();
    EXPECT_GE(first->Buffer().TimeStamp().Start, 20'000'000 - 10'000);
    player.Stop();
    player.OutputPin().Disconnect(pacer.In);
}

} // namespace
} // namespace kelvaton::test
