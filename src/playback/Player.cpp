/*
 * Runs one open at a time, each held as a MediaState that is shared with the open's own threads.
 * TryOpen stops the current open, swaps in a new state under stateLock, keeps a predecessor that
 * is still ending in retired, and then starts the reader. Stop, Open and the destructor block
 * through WaitOnUi, which keeps serving UI hand-overs while it waits. Thread-local counters mark
 * host handlers that are running, so that a stop or open made from inside one does not wait for
 * itself. The transport and state methods take a snapshot of the current state through Media() and
 * hand their requests to it.
 */
#include "playback/Player.h"

#include "core/UiHandover.h"
#include "playback/DisplayRect.h"
#include "playback/MediaLibraries.h"
#include "playback/MediaState.h"

#include <QCoreApplication>
#include <chrono>
#include <cmath>

namespace {
// A seek or pause waits this long at most for the picture at the new place.
constexpr int kSeekWaitMs = 10000;
constexpr int kPauseWaitMs = 250;
} // namespace

TCustomPlayer::TCustomPlayer() = default;

TCustomPlayer::~TCustomPlayer()
{
    // From here on no handler may start an open: the waits below serve the host's handlers,
    // and an open started inside one would outlive the player.
    closing = true;
    // Inside a blocking handler this returns without waiting, which is why the wait below follows.
    Stop(true);
    EndEventThread();
    // Opens and event threads retired inside handlers end on their own; wait for them before going.
    WaitOnUi([this] { return retired.AllFinished() && !events.SetAsideRunning(); });
    // After the wait, every open that has finished, retired or current, is joined and dropped.
    ReapFinishedOpen();
    // Runs again now that no handler's wait is serving, so the event thread is joined rather than
    // set aside.
    EndEventThread();
}

// ---- libraries -------------------------------------------------------------------------------

bool TCustomPlayer::LoadAVLib(const QString& path, bool autoLoadSDL)
{
    TFFLoader& loader = TFFLoader::Instance();
    // Set before Load so this folder is the one searched.
    loader.LibraryPath = path;
    if (!loader.Load(kEngineLibraries)) {
        SetLastError(loader.LastErrMsg);
        FFLogger().Log(this, TLogLevel::llError, loader.LastErrMsg);
        return false;
    }
    if (autoLoadSDL) {
        // Set before SDL loads, so from here AVLibLoaded also needs SDL and UnloadAVLib unloads
        // it, even when this load fails.
        autoLoadedSDL = true;
        if (!LoadSDLLib(path, QStringLiteral("libSDL2-2.0.so.0")))
            return false;
    }
    // Time stretching is optional: without it playback runs at normal speed only.
    if (!loader.Load({TLibrary::libSoundTouch}))
        FFLogger().Log(this, TLogLevel::llWarning, loader.LastErrMsg);
    // Succeeds whether or not SoundTouch was found.
    return true;
}

bool TCustomPlayer::AVLibLoaded() const
{
    // SDL counts only when this player loaded it itself.
    return TFFLoader::Instance().Loaded(kEngineLibraries) && (!autoLoadedSDL || SDLLibLoaded());
}

void TCustomPlayer::UnloadAVLib()
{
    // Stops and waits first, so no thread of an open still uses the libraries when they are
    // unloaded.
    Stop(true);
    TFFLoader::Instance().Unload(kEngineLibraries);
    TFFLoader::Instance().Unload({TLibrary::libSoundTouch});
    if (autoLoadedSDL)
        TSDLLoader::Instance().Unload();
}

bool TCustomPlayer::LoadSDLLib(const QString& path, const QString& file)
{
    TSDLLoader& sdl = TSDLLoader::Instance();
    if (!sdl.Load(path, file)) {
        SetLastError(sdl.LastErrMsg);
        FFLogger().Log(this, TLogLevel::llError, sdl.LastErrMsg);
        return false;
    }
    return true;
}

bool TCustomPlayer::SDLLibLoaded() const
{
    return TSDLLoader::Instance().Loaded();
}

// ---- opening and stopping --------------------------------------------------------------------

namespace {
// Host handlers running on this thread, and those among them whose raising thread the engine's
// stop waits for: inside such a handler a stop cannot wait without waiting for itself.
thread_local int hostEvents = 0;
thread_local int blockingHostEvents = 0;

struct HostEventScope {
    bool blocking;
    explicit HostEventScope(bool blocks) : blocking(blocks)
    {
        ++hostEvents;
        // The bool adds 1 or 0, and the destructor takes back the same amount.
        blockingHostEvents += blocking;
    }
    ~HostEventScope()
    {
        --hostEvents;
        blockingHostEvents -= blocking;
    }
};
} // namespace

void TCustomPlayer::Refuse(const QString& message)
{
    // Only records and logs the message; each caller returns false itself.
    SetLastError(message);
    FFLogger().Log(this, TLogLevel::llError, message);
}

bool TCustomPlayer::TryOpen(const QString& address, VideoSink* screen, bool paused)
{
    if (closing) {
        Refuse(QStringLiteral("The player is closing."));
        return false;
    }
    // Refuses while an open is still under way, so two readers never start for one player.
    if (const auto m = Media(); m && m->Opening()) {
        Refuse(QStringLiteral("Current trying open is not completed."));
        return false;
    }
    if (!TFFLoader::Instance().Loaded(kEngineLibraries)) {
        Refuse(QStringLiteral("FFmpeg libraries not loaded."));
        return false;
    }
    if (!SDLLibLoaded()) {
        Refuse(QStringLiteral("SDL not loaded."));
        return false;
    }
    // Counts UTF-8 bytes, not characters. For example, 700 Chinese characters take 2100 bytes and
    // are refused. The message shows only the first 64 characters.
    if (address.toUtf8().size() >= 2048) {
        Refuse(QStringLiteral("File name too long: %1").arg(address.left(64)));
        return false;
    }
    Stop(true);
    EndEventThread();
    // Drops queued positions and states of the stopped open, so the new open's handlers never
    // receive them.
    events.Clear();

    // Reset before the new state exists, so readers see no stale frame size or position from the
    // previous input.
    currentPTS = -1;
    currentPos = -1;
    frameWidth = 0;
    frameHeight = 0;
    std::shared_ptr<MediaState> started =
        std::make_shared<MediaState>(host, *this, address, screen, paused, Options());
    std::shared_ptr<MediaState> previous;
    {
        // The swap happens under the lock, so Media() returns either the old state or the new one,
        // never a half-set player.
        std::lock_guard guard(stateLock);
        previous = std::move(media);
        fileName = address;
        screenHandle = screen;
        lastError = QString();
        lastFailure = TOpenFailure::None;
        media = started;
    }
    if (previous) {
        // Still running only when asked to stop from inside one of its own handlers: it ends
        // once the handler returns, and is joined later.
        previous->RequestQuit();
        retired.Add(std::move(previous));
    }
    // A resize of the screen asks the open to redraw at the new size.
    if (screen)
        screen->SetResizeListener([this] { UpdateScreenPosition(); });
    // Started only after media is published, so anything the reader reports already finds its open
    // through Media().
    started->StartReader();
    return true;
}

bool TCustomPlayer::Open(const QString& address, VideoSink* screen, bool paused)
{
    if (!TryOpen(address, screen, paused))
        return false;
    const auto m = Media();
    // Returns true without a result. The caller learns the outcome from the open events or from
    // Opening().
    if (blockingHostEvents > 0)
        return true; // the open cannot complete while this handler runs
    WaitOnUi([m] { return !m->Opening(); });
    // An OpenResult of 1 means the open succeeded.
    return m->OpenResult() == 1;
}

void TCustomPlayer::Stop(bool waitForStop)
{
    const auto m = Media();
    if (m) {
        // An open still in progress is aborted as well as asked to quit.
        if (m->Opening())
            m->AbortOpen();
        m->RequestQuit();
    }
    // Inside a handler of the reader or the fail thread, those threads wait for this one: the
    // stop completes once the handler has returned.
    if (!waitForStop || blockingHostEvents > 0)
        return;
    if (m)
        WaitOnUi([m] { return m->Finished(); });
    ReapFinishedOpen();
    // The host hears the states still on their way before the stop returns, and nothing of this
    // open afterwards: a window may go right after its stop.
    EndEventThread();
}

void TCustomPlayer::ReapFinishedOpen()
{
    // Collects retired opens whose threads have ended, leaving those still running for a later
    // reap.
    std::vector<std::shared_ptr<MediaState>> finished = retired.TakeFinished();
    {
        std::lock_guard guard(stateLock);
        // The current open is dropped only once it has finished, so a stop that did not wait keeps
        // it.
        if (media && media->Finished()) {
            finished.push_back(std::move(media));
            media.reset();
        }
        // The screen is let go only when no open remains and at least one was just reaped.
        if (!media && !finished.empty() && screenHandle) {
            screenHandle->SetResizeListener({});
            screenHandle = nullptr;
        }
    }
    finished.clear(); // joins what is left of their threads, outside the lock
}

std::shared_ptr<MediaState> TCustomPlayer::Media() const
{
    // The copy keeps the state alive for the caller even if TryOpen replaces it meanwhile.
    std::lock_guard guard(stateLock);
    return media;
}

bool TCustomPlayer::WaitOnUi(const std::function<bool()>& done, int timeoutMs)
{
    using namespace std::chrono;
    // A negative timeout waits without limit. For example, 250 ends the wait once done() holds or
    // 250 ms have passed.
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    auto over = [&] { return done() || (timeoutMs >= 0 && steady_clock::now() >= deadline); };
    // On the UI thread, waiting keeps serving hand-overs. Elsewhere it polls every 2 ms.
    if (QCoreApplication::instance() && UiHandover::OnUiThread()) {
        UiHandover::WaitServing(over);
    } else {
        while (!over())
            std::this_thread::sleep_for(milliseconds(2));
    }
    // Checks done() again, so the result is false when the wait ended only by timeout.
    return done();
}

// ---- events ----------------------------------------------------------------------------------

void TCustomPlayer::RunHostEvent(const std::function<void()>& call, HostEventKind kind)
{
    const auto scoped = [&] {
        // The scope is inside the call, so the counters rise on the thread that actually runs the
        // handler, which is the UI thread after a hand-over.
        HostEventScope scope(kind == HostEventKind::BlocksStop);
        call();
    };
    // Only exceptions derived from std::exception are caught and logged; they do not reach the
    // engine's thread.
    try {
        // Read at each event, so changing it takes effect on the next event.
        if (TriggerEventInMainThread && QCoreApplication::instance())
            UiHandover::RunOnUiThread(scoped);
        else
            scoped();
    } catch (const std::exception& error) {
        FFLogger().Log(this, TLogLevel::llError, QStringLiteral("Error in event handler: %1").arg(QString::fromUtf8(error.what())));
    }
}

void TCustomPlayer::SetPlayState(TPlayState state)
{
    // Stored before posting, so PlayState() already shows the new state when the handler runs.
    playState = state;
    events.Post(PlayEventQueue::Kind::State, int64_t(state));
}

void TCustomPlayer::OpenReady(TPositionEvent onPosition, TPlayStateEvent onState)
{
    EventDelivery::Handlers handlers;
    // An empty handler makes the event pass unheard.
    handlers.position = [this, onPosition = std::move(onPosition)](int64_t pts) {
        if (onPosition)
            RunHostEvent([&] { onPosition(this, pts); }, HostEventKind::EventThread);
    };
    handlers.state = [this, onState = std::move(onState)](TPlayState state) {
        if (onState)
            RunHostEvent([&] { onState(this, state); }, HostEventKind::EventThread);
    };
    events.Start(std::move(handlers));
}

void TCustomPlayer::EndEventThread()
{
    // Called from a handler, the event thread may be the caller itself.
    events.End(hostEvents > 0, [this](const std::function<bool()>& done) { WaitOnUi(done); });
}

// ---- transport -------------------------------------------------------------------------------

void TCustomPlayer::Pause()
{
    // Pause and Resume toggle only when the current state differs, so repeating either changes
    // nothing.
    if (!Paused())
        TogglePause();
}

void TCustomPlayer::Resume()
{
    if (Paused())
        TogglePause();
}

void TCustomPlayer::TogglePause()
{
    const auto m = Media();
    // Nothing happens before the play thread loops.
    if (!m || !m->PlayThreadLooping())
        return;
    // Lets a pending seek settle, for at most 250 ms, so the pause applies to the new place.
    WaitOnUi([m] { return m->SeekDone(); }, kPauseWaitMs);
    const bool pausing = !m->IsPaused();
    // When pausing video, waits for a picture from the new place so the paused screen shows it.
    if (pausing && m->HasVideo())
        WaitOnUi([m] { return m->PictureSinceSeek(); }, kPauseWaitMs);
    m->TogglePause();
    SetPlayState(pausing ? TPlayState::psPause : TPlayState::psResume);
}

void TCustomPlayer::StepToNextFrame()
{
    const auto m = Media();
    if (!m || !m->PlayThreadLooping())
        return;
    bool wasStepping = false;
    if (!m->StepToNextFrame(wasStepping))
        return;
    // Posts psStep only when stepping begins. Further steps report nothing new.
    if (!wasStepping)
        SetPlayState(TPlayState::psStep);
}

void TCustomPlayer::StartSeek(const std::shared_ptr<MediaState>& m, int64_t target, int64_t relative, TSeekFlags flags,
                              bool waitForSeekEnd)
{
    // The wait is skipped when another seek is already pending.
    if (!m->RequestSeek({target, relative, flags.bits}) || !waitForSeekEnd)
        return; // another seek is pending, or the caller does not wait
    // Each of the two waits may take up to 10 s.
    WaitOnUi([m] { return m->SeekDone(); }, kSeekWaitMs);
    if (m->HasVideo())
        WaitOnUi([m] { return m->PictureSinceSeek(); }, kSeekWaitMs);
}

void TCustomPlayer::Seek(int64_t pts, TSeekFlags flags, bool waitForSeekEnd)
{
    const auto m = Media();
    // Ignored until the open has succeeded, and for kNoPts.
    if (!m || m->OpenResult() != 1 || pts == kNoPts)
        return;
    int64_t target = pts;
    // A time target is relative to the input's start. For example, with a start of 1,000,000 µs,
    // pts 0 and a 0.04 s frame, the target is 1,000,000 − 20,000 = 980,000.
    if (!flags.Has(TSeekFlag::sfByte)) {
        target += m->StartTimeUs();
        if (pts == 0) // half a frame early, so the first picture is reached
            target -= std::llround(m->FrameDuration() * 1e6 / 2);
    }
    StartSeek(m, target, 0, flags, waitForSeekEnd);
}

void TCustomPlayer::SeekRelative(double delta, TSeekFlags flags, bool waitForSeekEnd)
{
    const auto m = Media();
    if (!m || m->OpenResult() != 1)
        return;
    int64_t target = 0, relative = 0;
    if (flags.Has(TSeekFlag::sfByte)) {
        // A byte seek moves 180,000 bytes per unit from the last known position, clamped to 0. For
        // example, a delta of 2 from 500,000 gives a target of 860,000.
        const int64_t base = std::max<int64_t>(CurrentPos(), 0);
        const double bytesPerUnit = 180000.0;
        relative = std::llround(delta * bytesPerUnit);
        target = base + relative;
    } else {
        double base = m->HasVideo() ? m->VideoClock() : m->MasterClockValue();
        // When the clock has no value, falls back to the published position plus the start time,
        // or to 0 before any position exists. For example, CurrentPTS 5,000,000 with start 0 and a
        // delta of 10 gives a target of 15,000,000 and a relative of 10,000,000.
        if (std::isnan(base))
            base = (CurrentPTS() < 0 ? 0 : CurrentPTS() + m->StartTimeUs()) / 1e6;
        target = std::llround((base + delta) * 1e6);
        relative = std::llround(delta * 1e6);
    }
    StartSeek(m, target, relative, flags, waitForSeekEnd);
}

void TCustomPlayer::FlushQueue()
{
    if (const auto m = Media())
        m->RequestFlush();
}

// ---- pictures --------------------------------------------------------------------------------

QImage TCustomPlayer::CurrentFrame()
{
    int64_t pts = 0;
    return CurrentFrame(pts);
}

QImage TCustomPlayer::CurrentFrame(int64_t& pts)
{
    const auto m = Media();
    // With no open, or a finished one, pts is -1 and the image is null.
    if (!m || m->Finished()) {
        pts = -1;
        return {};
    }
    return m->ShownPicture(pts);
}

void TCustomPlayer::UpdateScreenPosition()
{
    if (const auto m = Media())
        m->RequestRefresh();
}

QRect TCustomPlayer::DisplayToActualRect(const QRect& displayRect) const
{
    const auto m = Media();
    if (!m)
        return {};
    // Uses the currently published frame size, which is 0 before the first picture.
    return DisplayToActual(displayRect, m->DisplayRect(), FrameWidth(), FrameHeight());
}

void TCustomPlayer::SetAspectRatio(float ratio)
{
    // Stores the value and then redraws, so the change shows without a new open.
    StoreAspectRatio(ratio);
    UpdateScreenPosition();
}

void TCustomPlayer::SetBackColor(const QColor& color)
{
    StoreBackColor(color);
    UpdateScreenPosition();
}

void TCustomPlayer::PublishFrame(int width, int height, int64_t bytePos)
{
    // Relaxed stores: each value is read on its own, with no ordering between them.
    frameWidth.store(width, std::memory_order_relaxed);
    frameHeight.store(height, std::memory_order_relaxed);
    // A negative bytePos keeps the last known position.
    if (bytePos >= 0)
        currentPos.store(bytePos, std::memory_order_relaxed);
}

// ---- state -----------------------------------------------------------------------------------

void TCustomPlayer::SetLastError(const QString& message, TOpenFailure why)
{
    lastError = message;
    lastFailure = why;
}

QString TCustomPlayer::LastErrMsg() const
{
    return lastError;
}

QString TCustomPlayer::FileName() const
{
    std::lock_guard guard(stateLock);
    return fileName;
}

bool TCustomPlayer::Paused() const
{
    const auto m = Media();
    return m && m->IsPaused();
}

bool TCustomPlayer::Opening() const
{
    const auto m = Media();
    return m && m->Opening();
}

bool TCustomPlayer::Seeking() const
{
    const auto m = Media();
    return m && m->IsSeeking();
}

int TCustomPlayer::VideoStreamIndex() const
{
    const auto m = Media();
    // -1 when there is no open or no video stream.
    return m && m->HasVideo() ? m->VideoIndex() : -1;
}

int TCustomPlayer::AudioStreamIndex() const
{
    const auto m = Media();
    return m && m->HasAudio() ? m->AudioIndex() : -1;
}

int64_t TCustomPlayer::FramesShown() const
{
    const auto m = Media();
    return m ? m->ShownCount() : 0;
}

int64_t TCustomPlayer::FrameDuration() const
{
    const auto m = Media();
    // Converts seconds to whole microseconds; for example, 0.04 becomes 40,000.
    return m ? int64_t(std::llround(m->FrameDuration() * 1000000.0)) : 0;
}

int64_t TCustomPlayer::FramesDropped() const
{
    const auto m = Media();
    return m ? m->DropCount() : 0;
}

double TCustomPlayer::AudioVideoDrift() const
{
    const auto m = Media();
    // NaN when there is no open.
    return m ? m->AudioClock() - m->VideoClock() : NAN;
}
