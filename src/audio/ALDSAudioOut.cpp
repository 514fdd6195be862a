#include "audio/ALDSAudioOut.h"

#include "audio/ALNotifications.h"
#include "audio/ThreadEvent.h"
#include "platform/ChainError.h"
#include "platform/RenderChain.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <cctype>

namespace kelvaton {

namespace {

constexpr int MaxPrefillTicks = 5;
constexpr std::int64_t PeriodTolerance = 10; // 100-ns units

bool SameText(const std::string& a, const char* b) {
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The outputs the chain looks for, in order, once the server answers (none found, or none named:
// the system's default output). Asks the server nothing: that happens on the chain's own thread.
std::vector<std::string> DeviceCandidates(const OutputDeviceChoice& device) {
    const std::string& name = device.DeviceName;
    std::vector<std::string> names;
    if (name.empty() || SameText(name, "Default") || SameText(name, "None"))
        return names;
    names.push_back(name);
    for (const std::string& alternative : device.AlternativeDevices) {
        if (SameText(alternative, "Default"))
            break; // the default output comes next: nothing after it is looked for
        names.push_back(alternative);
    }
    return names;
}

// The first of the candidates the server has now; empty for its default output. Asks the server:
// called with no lock of ours held.
std::string PresentDevice(const OutputDeviceChoice& device) {
    const std::vector<std::string> candidates = DeviceCandidates(device);
    if (candidates.empty())
        return {};
    const std::vector<std::string> present = SoundOutputDevices();
    for (const std::string& name : candidates)
        if (std::find(present.begin(), present.end(), name) != present.end())
            return name;
    return {};
}

// The render call waiting on this thread for the block its tick makes: RenderNext sets it around
// the tick, and OnBlock, on the same thread inside that tick, fills it. Per thread, so that no
// other thread's delivery can take it and no lock is needed.
struct WaitingRender {
    const TALDSAudioOut* Out = nullptr;
    TALAudioBuffer* Block = nullptr;
};
thread_local WaitingRender tWaitingRender;

// Sets this thread's waiting render for the scope of a tick, whatever the tick throws.
class RenderWait {
public:
    RenderWait(const TALDSAudioOut& out, TALAudioBuffer& block) { tWaitingRender = {&out, &block}; }
    ~RenderWait() { tWaitingRender = {}; }
    RenderWait(const RenderWait&) = delete;
    RenderWait& operator=(const RenderWait&) = delete;
};

} // namespace

TALDSAudioOut::TALDSAudioOut(IMainThreadPoster& poster)
    : Poster(poster), MainThread(std::this_thread::get_id()),
      Input(*this, [this](const TALStageLock& lock, const NotifyPtr& n) { InputNotify(lock, n); }),
      EnableIn(*this, [this](const bool& v) { FEnabled = v; }), HeardOut(*this), MainWork(poster) {}

TALDSAudioOut::~TALDSAudioOut() {
    MainWork.Cancel();
    DisconnectAll();
    {
        auto lock = Lock();
        StopPlayback(lock);
        ReleaseChain(lock);
    }
    Terminating = true;
    DestroyRetiredChains(); // no stage lock held: their device threads end here
    std::thread clockThread;
    {
        std::lock_guard clock(ClockMutex);
        TickAdvised = false;
        clockThread = std::move(ClockThread);
    }
    ClockChanged.notify_all();
    if (clockThread.joinable())
        clockThread.join();
}

// ---- Properties ----------------------------------------------------------------------------------

bool TALDSAudioOut::Enabled() const {
    auto lock = Lock();
    return FEnabled;
}

void TALDSAudioOut::SetEnabled(bool v) {
    auto lock = Lock();
    FEnabled = v;
}

OutputDeviceChoice TALDSAudioOut::AudioOutputDevice() const {
    auto lock = Lock();
    return FDevice;
}

void TALDSAudioOut::SetAudioOutputDevice(const OutputDeviceChoice& device) {
    auto lock = Lock();
    if (device.DeviceName == FDevice.DeviceName && device.AlternativeDevices == FDevice.AlternativeDevices)
        return;
    StopPlayback(lock);
    ReleaseChain(lock);
    FDevice = device;
}

void TALDSAudioOut::MoveAudioOutputDevice(const OutputDeviceChoice& device) {
    // The server is asked before the lock is taken: a slow server holds up only this call.
    const std::string name = PresentDevice(device);
    {
        auto lock = Lock();
        // The default may be another device by now: a stream moved once stays where it was moved,
        // so the default is followed by moving it again.
        if (device == FDevice && !name.empty())
            return;
        if (Chain && !DeviceLost && !Chain->HasFailed()) {
            FDevice = device;
            OpenPlan.Device = device; // the next announcement keeps the moved chain
            Chain->MoveTo(name);
            return;
        }
    }
    SetAudioOutputDevice(device);
}

void TALDSAudioOut::SetDeviceOpener(DeviceOpener opener) {
    auto lock = Lock();
    Opener = std::move(opener);
}

bool TALDSAudioOut::EnableMasterPumping() const {
    auto lock = Lock();
    return FEnableMasterPumping;
}

void TALDSAudioOut::SetEnableMasterPumping(bool v) {
    auto lock = Lock();
    FEnableMasterPumping = v;
}

std::size_t TALDSAudioOut::MaxQueuedBlocks() const {
    auto lock = Lock();
    return FMaxQueuedBlocks;
}

void TALDSAudioOut::SetMaxQueuedBlocks(std::size_t v) {
    auto lock = Lock();
    FMaxQueuedBlocks = std::max<std::size_t>(v, 1);
}

std::chrono::milliseconds TALDSAudioOut::DeviceBufferTime() const {
    auto lock = Lock();
    return FDeviceBufferTime;
}

void TALDSAudioOut::SetDeviceBufferTime(std::chrono::milliseconds v) {
    auto lock = Lock();
    FDeviceBufferTime = std::max(v, LeastDeviceBufferTime);
}

std::chrono::microseconds TALDSAudioOut::DevicePeriod(std::chrono::microseconds buffer) {
    return buffer * RequestPercent / 100;
}

std::uint64_t TALDSAudioOut::Underruns() const {
    std::lock_guard chain(ChainMutex);
    return PastUnderruns.load() + (Chain ? Chain->Underruns() : 0);
}

bool TALDSAudioOut::DrivingClock() const {
    std::lock_guard drive(DriveMutex);
    return Drive != nullptr;
}

bool TALDSAudioOut::ChainBuilt() const {
    return HasChain.load();
}

bool TALDSAudioOut::StreamStarted() const {
    auto lock = Lock();
    return FStreamStarted;
}

bool TALDSAudioOut::DeviceRunning() const {
    return FDeviceRunning.load();
}

bool TALDSAudioOut::DevicePaused() const {
    auto lock = Lock();
    return FDevicePaused;
}

std::size_t TALDSAudioOut::QueuedBlocks() const {
    std::lock_guard queue(QueueMutex);
    return RenderQueue.size();
}

std::uint64_t TALDSAudioOut::DeliveredBlocks() const {
    return DeliveredCount.load();
}

bool TALDSAudioOut::WaitForDelivered(std::uint64_t count, std::chrono::milliseconds timeout) const {
    // Announced before the count is looked at: a block counted after that look sees the waiter.
    DeliveredWaiters.fetch_add(1);
    bool reached = false;
    {
        std::unique_lock lock(DeliveredMutex);
        reached = DeliveredChanged.wait_for(lock, timeout, [&] { return DeliveredCount.load() >= count; });
    }
    DeliveredWaiters.fetch_sub(1);
    return reached;
}

// ---- Device format -------------------------------------------------------------------------------

std::vector<std::uint8_t> TALDSAudioOut::DeviceFormatDescription(const FormatRecord& record) {
    const std::uint32_t channels = record.Channels;
    const std::uint32_t mask = record.ChannelMask;
    const bool plain = (channels == 2 && mask == 3) || (channels == 1 && (mask == 1 || mask == 3));
    const bool whole = channels > 2 || record.BitsPerSample > 16;
    const bool extensible = whole && !plain;
    std::vector<std::uint8_t> out;
    Put(out, extensible ? record.FormatTag : 1, 2);
    Put(out, record.Channels, 2);
    Put(out, record.SamplesPerSec, 4);
    Put(out, record.AvgBytesPerSec, 4);
    Put(out, record.BlockAlign, 2);
    Put(out, record.BitsPerSample, 2);
    Put(out, extensible ? record.CbSize : 0, 2);
    if (extensible) {
        Put(out, record.ValidBitsPerSample, 2);
        Put(out, record.ChannelMask, 4);
        out.insert(out.end(), record.SubFormat.begin(), record.SubFormat.end());
    }
    return out;
}

// ---- Input handler -------------------------------------------------------------------------------

void TALDSAudioOut::InputNotify(const TALStageLock& lock, const NotifyPtr& n) {
    PassOnHeard(lock, n);
    if (n->Is<TOWSLPauseOperation>()) {
        HandlePause(lock); // at once, ahead of whatever is pending
        return;
    }
    if (const auto* hold = n->As<HoldDeviceOperation>()) {
        // The source pauses or resumes: the device holds at once, ahead of whatever is pending.
        if (hold->Hold)
            HandlePause(lock);
        else
            ReleaseHold(lock);
        return;
    }
    if (n->Is<DropQueuedOperation>()) {
        DropQueued(lock); // at once: what was made for the old place is not heard
        return;
    }
    if (PendingList.empty() && (!FDeviceRunning || !Primed || !TickAdvised.load())) {
        Process(lock, *n); // nothing waits before it and it would be taken at once: no detour
        return;
    }
    PendingList.push_back(n);
    if (!FDeviceRunning || !Primed)
        ProcessOnePending(lock);
    if (!TickAdvised.load())
        ProcessOnePending(lock);
}

// ---- What is heard -------------------------------------------------------------------------------

void TALDSAudioOut::PassOnHeard(const TALStageLock& lock, const NotifyPtr& n) {
    if (!HeardOut.IsConnected())
        return;
    bool held = false;
    {
        std::lock_guard heard(HeardMutex);
        if (n->Is<DropQueuedOperation>()) {
            Held.Drop(HeardDue); // a seek or a stop: what the device holds is not heard
            // Stopped (or moved) while held: what comes now goes on as it comes, as it did before
            // the hold, so that a stop empties the meters; until the hold ends.
            HeardPassWhileHeld = FDevicePaused;
        } else if (FDeviceRunning && Chain && !HeardPassWhileHeld) {
            // At most what RenderQueue keeps and the block being made can still be written.
            held = Held.Arrive(n, FMaxQueuedBlocks + 2);
        } else {
            Held.Drop(HeardDue);
        }
        HeardWaiting = !Held.Empty();
    }
    if (!held)
        HeardDue.push_back(n);
    SendHeard(lock);
}

void TALDSAudioOut::PassOnDue() {
    if (!HeardWaiting.load())
        return;
    auto lock = Lock();
    {
        std::lock_guard heard(HeardMutex);
        Held.TakeDue(HeardQueue::Clock::now(), HeardDue);
        HeardWaiting = !Held.Empty();
    }
    SendHeard(lock);
}

void TALDSAudioOut::DropHeard(const TALStageLock& lock) {
    {
        std::lock_guard heard(HeardMutex);
        Held.Drop(HeardDue);
        HeardWaiting = false;
    }
    EndHeardHold(lock); // stopped, the device is no longer held: what it plays next is heard
    SendHeard(lock);
}

void TALDSAudioOut::EndHeardHold(const TALStageLock&) {
    {
        std::lock_guard heard(HeardMutex);
        Held.Resume(HeardQueue::Clock::now());
    }
    HeardPassWhileHeld = false;
}

void TALDSAudioOut::SendHeard(const TALStageLock&) {
    for (const NotifyPtr& n : HeardDue) {
        try {
            HeardOut.Notify(n);
        } catch (...) {
            // As for any block sent on: a listener's error ends that delivery, and the stream goes
            // on with what follows.
        }
    }
    HeardDue.clear();
}

void TALDSAudioOut::HandlePause(const TALStageLock&) {
    if (!Chain)
        return;
    {
        std::lock_guard heard(HeardMutex);
        Held.Pause(HeardQueue::Clock::now());
    }
    FDevicePaused = true;
    LastPeriod = -1;
    LetGoOfDrive();
    Chain->Pause();
}

void TALDSAudioOut::ReleaseHold(const TALStageLock& lock) {
    if (!FDevicePaused || !Chain)
        return;
    EndHeardHold(lock);
    FDevicePaused = false;
    LastPeriod = -1;
    try {
        Chain->Play();
        Chain->Feed();
    } catch (const ChainError& e) {
        Report(ChainText::Start, e.Code());
    }
}

void TALDSAudioOut::DropQueued(const TALStageLock&) {
    ++Flushes;
    {
        std::lock_guard queue(QueueMutex);
        RenderQueue.clear();
        QueuedCount = 0;
    }
    PendingList.erase_if([](const NotifyPtr& p) { return p->Is<TOWSuppliedBufferOperation>(); });
    if (Chain)
        Chain->Flush();
}

void TALDSAudioOut::ProcessOnePending(const TALStageLock& lock) {
    if (PendingList.empty())
        return;
    const NotifyPtr n = PendingList.take_front();
    Process(lock, *n);
}

void TALDSAudioOut::Process(const TALStageLock& lock, const TOWNotifyOperation& n) {
    if (const auto* start = n.As<TOWStartWaveOperation>())
        OnStartWave(lock, *start);
    else if (n.Is<TOWStartPumpOperation>())
        OnStartPump(lock);
    else if (n.Is<TOWStopOperation>())
        StopWhenDrained = true;
    else if (n.Is<TOWSLResumeOperation>())
        OnResume(lock);
    else if (n.Is<TOWSLPauseOperation>())
        HandlePause(lock);
    else if (const auto* request = n.As<TOWPumpRequestOperation>())
        OnPumpRequest(*request);
    else if (const auto* supplied = n.As<TOWSuppliedBufferOperation>())
        OnBlock(lock, supplied->Buffer());
}

void TALDSAudioOut::OnStartWave(const TALStageLock& lock, const TOWStartWaveOperation& start) {
    Primed = false;
    BlockLength = start.BlockLength();
    Format = start.Format();
    FormatKnown = true;
    StopPlayback(lock);
    // Every announcement gets a chain for its own format; one that already plays that format on
    // that device is kept (BuildChain), so a new row does not connect to the server again.
    PrepareStream(lock);
}

void TALDSAudioOut::OnStartPump(const TALStageLock& lock) {
    // A source (re)started: a stream whose device failed, or whose chain could not be built, is
    // prepared again now, so the next Play is heard once the device is back.
    if (FormatKnown && !FStreamStarted && (DeviceLost || !Chain)) {
        ReleaseChain(lock);
        PrepareStream(lock);
        if (FStreamStarted && Primed)
            StartDevice(lock);
    }
    if (!IsPacing)
        return;
    Prefilling = true;
    for (int i = 0; i < MaxPrefillTicks && !Primed; ++i)
        SendTickUpstream();
    Prefilling = false;
    SendTickUpstream();
    StartDevice(lock);
    StopWhenDrained = false;
}

void TALDSAudioOut::OnResume(const TALStageLock& lock) {
    if (FormatKnown && !FStreamStarted && DeviceLost) {
        ReleaseChain(lock);
        PrepareStream(lock);
    }
    if (FDevicePaused && Chain)
        ReleaseHold(lock);
    else if (Chain)
        StartDevice(lock);
    bool advised = false;
    {
        std::lock_guard clock(ClockMutex);
        advised = TickAdvised;
    }
    if (!advised && FEnableMasterPumping)
        SendTickUpstream();
    Primed = true;
}

void TALDSAudioOut::OnPumpRequest(const TOWPumpRequestOperation& request) {
    if (FEnableMasterPumping && request.Claim(*this, 0))
        IsPacing = true;
}

void TALDSAudioOut::OnBlock(const TALStageLock& lock, const TALAudioBuffer& block) {
    if (!FStreamStarted || !Chain || block.IsEmpty() || block.SampleCount() == 0)
        return;
    const WaitingRender& waiting = tWaitingRender;
    // Made at the device's request: RenderNext hands it over, unless a block made before it (by
    // the mixer's input, between the feeder's look at the queue and this tick) waits: then it
    // waits behind that one, and the feeder takes both in order.
    if (waiting.Out == this && waiting.Block->IsEmpty() && FDeviceRunning && !FDevicePaused &&
        QueuedCount.load() == 0) {
        *waiting.Block = block;
        return;
    }
    Enqueue(lock, block);
    if (FDeviceRunning) {
        if (!FDevicePaused)
            TakeDrive(lock);
        Chain->Feed(); // played at once when the device has room for it
    }
}

void TALDSAudioOut::Enqueue(const TALStageLock&, const TALAudioBuffer& block) {
    std::lock_guard queue(QueueMutex);
    RenderQueue.push_back(block);
    while (RenderQueue.size() > FMaxQueuedBlocks) {
        RenderQueue.pop_front(); // what is late is dropped rather than heard late
        ++Dropped;
    }
    QueuedCount = RenderQueue.size();
}

// ---- Chain ---------------------------------------------------------------------------------------

void TALDSAudioOut::PrepareStream(const TALStageLock& lock) {
    LastPeriod = -1;
    BuildChain(lock);
    if (!Chain)
        return;
    FDeviceRunning = false;
    FDevicePaused = false;
    EndHeardHold(lock); // a new stream is not held
    FStreamStarted = true;
    DeviceLost = false;
}

void TALDSAudioOut::BuildChain(const TALStageLock& lock) {
    // Without an announced format the device gets 11025 Hz, stereo, 16 bits.
    const FormatRecord record = FormatKnown ? Format : MakeFormatRecord(11025, 3, 2, 16);
    const std::vector<std::uint8_t> description = DeviceFormatDescription(record);
    RenderFormat format;
    format.Channels = record.Channels;
    format.SampleRate = record.SamplesPerSec;
    format.Bits = record.BitsPerSample;
    format.ChannelMask = description[0] == 1 ? 0 : record.ChannelMask;

    RenderOptions options;
    options.BufferTimeUs = std::chrono::duration_cast<std::chrono::microseconds>(FDeviceBufferTime).count();
    options.RequestTimeUs = DevicePeriod(std::chrono::microseconds(options.BufferTimeUs)).count();
    options.DebugName = FGraph.RegistrationName(this);
    // The chain that is open stays when it was opened with all of this and has not failed; the
    // named device is looked up only for a new chain.
    ChainPlan plan{FDevice, format, options.BufferTimeUs, options.RequestTimeUs, options.DebugName};
    if (Chain && !DeviceLost && !Chain->HasFailed() && plan == OpenPlan)
        return;
    ReleaseChain(lock);
    const std::vector<std::string> devices = DeviceCandidates(FDevice);

    const std::uint64_t generation = ++ChainGeneration;
    RenderChain::Callbacks callbacks;
    callbacks.OnFailure = [this, generation](const std::string&, std::uint32_t, bool deviceLost) {
        PostToMain([this, generation, deviceLost] { HandleDeviceFailure(generation, deviceLost); });
    };
    callbacks.OnOpenFailure = [this, generation](const std::string&, std::uint32_t code) {
        PostToMain([this, generation, code] { HandleOpenFailure(generation, code); });
    };
    std::unique_ptr<SoundDevice> chain;
    try {
        // Only begun here, with the stage locks held: the wait for the server, the choice of the
        // output and the stream are the chain's own thread's, where no lock of ours is held.
        if (Opener)
            chain = Opener(devices, format, options, std::move(callbacks.OnFailure));
        else
            chain = RenderChain::OpenInBackground(devices, format, options, std::move(callbacks));
    } catch (const ChainError& e) {
        ReportBuildError(e);
        return;
    }
    chain->SetFeeder(
        [this](SoundDevice& device, std::size_t room, std::size_t request) { Feed(device, room, request); });
    std::lock_guard held(ChainMutex);
    Chain = std::move(chain);
    DeviceFrameBytes = std::size_t{format.Channels} * (format.Bits / 8);
    OpenPlan = std::move(plan);
    HasChain = true;
    FedDevice = Chain.get();
}

void TALDSAudioOut::ReportBuildError(const ChainError& e) {
    if (std::string(e.what()) == ChainText::Render) {
        Report(e.what(), e.Code());
        return;
    }
    if (!FGraph.OnError)
        return;
    // The first build steps are reported to OnError only.
    const std::string text = e.what();
    const std::uint32_t code = e.Code();
    auto tell = [this, text, code] {
        bool handled = false;
        FGraph.OnError(*this, text, code, handled);
    };
    if (std::this_thread::get_id() == MainThread)
        tell();
    else
        PostToMain(tell);
}

void TALDSAudioOut::StartDevice(const TALStageLock&) {
    FRunningTime = 0;
    LastPeriod = -1;
    if (!Chain) {
        Report(ChainText::Start, 0);
        return;
    }
    try {
        Chain->Play();
    } catch (const ChainError& e) {
        Report(ChainText::Start, e.Code());
        return;
    }
    FDeviceRunning = true;
    FEnabled = true;
    Chain->Feed(); // what waited for the start plays now
}

void TALDSAudioOut::StopPlayback(const TALStageLock& lock) {
    if (!FStreamStarted)
        return;
    LetGoOfDrive();
    {
        std::lock_guard queue(QueueMutex);
        RenderQueue.clear();
        QueuedCount = 0;
    }
    if (Chain)
        Chain->Stop(); // once it returns the feeder is not running and is not called again
    DropHeard(lock);
    CancelTicks();
    LastPeriod = -1;
    IsPacing = false;
    FStreamStarted = false;
    FDeviceRunning = false;
    FDevicePaused = false;
}

void TALDSAudioOut::ReleaseChain(const TALStageLock& lock) {
    if (!Chain)
        return;
    if (FEnabled)
        StopPlayback(lock);
    CancelTicks();
    LetGoOfDrive();
    Chain->Stop();
    {
        std::lock_guard held(ChainMutex);
        PastUnderruns += Chain->Underruns();
        HasChain = false;
        FedDevice = nullptr;
        DeviceFrameBytes = 0;
        ++ChainGeneration; // failures the old chain posted are stale now
        // Its device thread may be waiting for a stage lock held here (it renders the stream):
        // the chain is destroyed, and that thread joined, where no stage lock is held.
        Retired.push_back(std::move(Chain));
    }
    PostToMain([this] { DestroyRetiredChains(); });
}

void TALDSAudioOut::DestroyRetiredChains() {
    std::vector<std::unique_ptr<SoundDevice>> retired;
    {
        std::lock_guard held(ChainMutex);
        retired.swap(Retired);
    }
    retired.clear();
}

// ---- Errors and main-thread work -----------------------------------------------------------------

void TALDSAudioOut::PostToMain(std::function<void()> fn) {
    MainWork.Post(std::move(fn));
}

void TALDSAudioOut::Report(const std::string& message, std::uint32_t code) {
    if (std::this_thread::get_id() == MainThread) {
        FGraph.ReportError(*this, message, code);
        return;
    }
    // Raised on the main thread, where the caller's error handling is; never into a stream thread.
    PostToMain([this, message, code] { FGraph.ReportError(*this, message, code); });
}

void TALDSAudioOut::HandleOpenFailure(std::uint64_t generation, std::uint32_t code) {
    {
        auto lock = Lock();
        if (generation != ChainGeneration.load())
            return;
        StopPlayback(lock);
        DeviceLost = true; // the next start-pump or resume opens it again
        ++ChainGeneration;
    }
    FGraph.ReportError(*this, ChainText::Render, code);
}

void TALDSAudioOut::HandleDeviceFailure(std::uint64_t generation, bool deviceLost) {
    auto lock = Lock();
    if (generation != ChainGeneration.load())
        return;
    if (deviceLost && FGraph.OnDeviceLost)
        FGraph.OnDeviceLost(*this);
    if (!deviceLost && FGraph.OnAborted)
        FGraph.OnAborted(*this);
    StopPlayback(lock);
    DeviceLost = true;
    ++ChainGeneration; // one failure is enough: what the dead chain posts after this is stale
}

// ---- Feeding the device ----------------------------------------------------------------------------

void TALDSAudioOut::Feed(SoundDevice& device, std::size_t room, std::size_t request) {
    if (!FDeviceRunning || Terminating)
        return; // what waits for the start stays queued
    if (&device != FedDevice.load())
        return; // a chain on its way out: its device thread has not ended yet
    PassOnDue();
    const std::size_t frameBytes = DeviceFrameBytes.load();
    for (bool first = true;;) {
        if (!FeedQueued(device, room, request, first) || frameBytes == 0)
            return;
        const TALAudioBuffer block = RenderNext(room / frameBytes);
        if (block.IsEmpty()) {
            if (QueuedCount.load() == 0)
                return;
            continue; // the device was held during the tick: what it made waits in RenderQueue
        }
        // It fits: a tick is run only for as many frames as the last block had.
        room -= std::min(room, std::size_t{block.SampleCount()} * block.BlockAlign());
        first = false;
        Deliver(device, block);
    }
}

bool TALDSAudioOut::FeedQueued(SoundDevice& device, std::size_t& room, std::size_t request, bool& first) {
    while (QueuedCount.load() > 0) {
        TALAudioBuffer block;
        {
            std::lock_guard queue(QueueMutex);
            if (RenderQueue.empty())
                return true;
            const std::size_t bytes =
                std::size_t{RenderQueue.front().SampleCount()} * RenderQueue.front().BlockAlign();
            if (bytes > room && !(first && room >= request))
                return false;
            room -= std::min(bytes, room);
            block = RenderQueue.take_front();
            QueuedCount = RenderQueue.size();
        }
        first = false;
        FeedBlockFrames = block.SampleCount();
        Deliver(device, block);
    }
    return true;
}

TALAudioBuffer TALDSAudioOut::RenderNext(std::size_t frames) {
    TALAudioBuffer block;
    if (frames == 0 || frames < FeedBlockFrames || !HaveDrive.load())
        return block;
    std::shared_ptr<ClockDrive> drive;
    {
        std::lock_guard lock(DriveMutex);
        drive = Drive;
    }
    if (!drive)
        return block;
    bool ticked = false;
    {
        const RenderWait waiting(*this, block);
        ticked = drive->TickHere();
    }
    if (!ticked) {
        // The clock has ended (its stream stopped): the next clock is driven once its first block
        // arrives.
        std::lock_guard lock(DriveMutex);
        if (Drive == drive) {
            Drive.reset();
            HaveDrive = false;
        }
        return {};
    }
    if (!block.IsEmpty()) {
        ++Demanded;
        FeedBlockFrames = block.SampleCount();
    }
    return block;
}

void TALDSAudioOut::TakeDrive(const TALStageLock&) {
    if (HaveDrive.load())
        return; // as every block after the first finds it
    std::lock_guard held(DriveMutex);
    if (Drive)
        return;
    Drive = SharedClock::DriveThisClock(); // null unless a clock's tick delivers
    HaveDrive = Drive != nullptr;
}

void TALDSAudioOut::LetGoOfDrive() {
    std::shared_ptr<ClockDrive> old;
    {
        std::lock_guard lock(DriveMutex);
        old.swap(Drive);
        HaveDrive = false;
    }
}

void TALDSAudioOut::Deliver(SoundDevice& device, const TALAudioBuffer& block) {
    const BlockTimeStamp stamp = block.TimeStamp();
    const std::uint32_t frames = block.SampleCount();
    std::int64_t duration = 0;
    if (stamp.Valid) {
        duration = stamp.End - stamp.Start;
        FRunningTime = stamp.End;
    } else {
        const std::uint32_t rate = block.SampleRate();
        duration = rate ? static_cast<std::int64_t>(frames) * 10'000'000 / rate : 0;
        FRunningTime += duration;
    }
    if (IsPacing && !Prefilling && duration > 0) {
        if (!TickAdvised.load() || std::abs(duration - LastPeriod.load()) > PeriodTolerance)
            AdviseTicks(duration);
    }
    if (frames > 0) {
        // Measured before the write: the block's first sample is heard after what the device
        // holds now.
        const bool listened = HeardWaiting.load();
        const std::chrono::microseconds delay = listened ? device.HeardDelay() : std::chrono::microseconds{};
        const bool taken = device.Write(block.ReadPointer(), std::size_t{frames} * block.BlockAlign());
        if (listened && taken) {
            std::lock_guard heard(HeardMutex);
            Held.Written(block.ReadPointer(), HeardQueue::Clock::now(), delay);
        }
    }
    DeliveredCount.fetch_add(1);
    if (DeliveredWaiters.load() > 0) {
        // Through the mutex, so a waiter between its look at the count and its wait is not missed.
        { std::lock_guard lock(DeliveredMutex); }
        DeliveredChanged.notify_all();
    }
}

// ---- Pacing --------------------------------------------------------------------------------------

void TALDSAudioOut::SendTickUpstream() {
    Input.NotifyUpstream(MakeNotify<TOWMasterPumpOperation>(this));
}

void TALDSAudioOut::AdviseTicks(std::int64_t period) {
    {
        std::lock_guard clock(ClockMutex);
        TickAdvised = true;
        TickPeriod = std::chrono::nanoseconds(period * 100);
        NextTick = std::chrono::steady_clock::now() + TickPeriod;
        // Only an output that paces needs the thread: it starts with the first pacing tick.
        if (!ClockThread.joinable() && !Terminating)
            ClockThread = std::thread([this] { ClockThreadLoop(); });
    }
    LastPeriod = period;
    ClockChanged.notify_all();
}

void TALDSAudioOut::CancelTicks() {
    {
        std::lock_guard clock(ClockMutex);
        TickAdvised = false;
    }
    ClockChanged.notify_all();
}

void TALDSAudioOut::ClockThreadLoop() {
    NameThisThread("out-clock");
    RaiseStreamThreadPriority();
    std::unique_lock clock(ClockMutex);
    for (;;) {
        ClockChanged.wait(clock, [&] { return Terminating.load() || TickAdvised; });
        if (Terminating)
            return;
        const auto due = NextTick;
        // Periods that passed while a tick ran are run back to back.
        if (ClockChanged.wait_until(clock, due,
                                    [&] { return Terminating.load() || !TickAdvised || NextTick != due; }))
            continue;
        NextTick += TickPeriod;
        clock.unlock();
        ClockTick();
        clock.lock();
    }
}

void TALDSAudioOut::ClockTick() {
    try {
        SendTickUpstream();
        auto lock = Lock();
        bool drained = false;
        {
            std::lock_guard queue(QueueMutex);
            drained = RenderQueue.empty();
        }
        if (StopWhenDrained && drained) {
            StopPlayback(lock);
            ReleaseChain(lock);
        }
        ProcessOnePending(lock);
    } catch (...) {
        // Errors of the stages upstream belong to them; the clock goes on.
    }
}

} // namespace kelvaton
