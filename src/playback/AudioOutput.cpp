// Sound output through SDL's audio callback: resampling to the device's format, volume, and
// the audio clock that usually leads the others.
#include "playback/MediaState.h"

#include "core/UiHandover.h"
#include "playback/EngineHost.h"
#include "playback/EngineLog.h"
#include "playback/MediaStateInternal.h"

#include <bit>
#include <algorithm>
#include <cmath>

using namespace engine;

// Initializes SDL audio and opens a device for signed 16-bit samples at the wanted rate and
// channel count. When opening fails it falls back first through fewer channels, then through lower
// rates. It records what was obtained in audio.tgt and returns the device buffer size in bytes, or
// -1 on any failure.
int MediaState::OpenAudio(const AVChannelLayout* wantedLayoutIn, int wantedRate)
{
    const AvApi& av = Av();
    const SdlApi& sdl = Sdl();
    // Indexed by the channel count that just failed, this gives the next count to try; 0 means the
    // counts are used up for this rate. For example, 7 channels tries 6, then 4, 2 and 1, and then
    // gives up; 8 or more is clamped to index 7.
    static const int kNextChannels[] = {0, 0, 1, 6, 2, 6, 4, 6};
    // Rates tried once every channel count has failed, going downwards; the 0 at index 0 ends the
    // search.
    static const int kNextRates[] = {0, 44100, 48000, 96000, 192000};
    int nextRateIndex = int(std::size(kNextRates)) - 1;

    {
        std::lock_guard guard(TSDLLoader::InitLock());
        if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Log(int(TLogLevel::llError), QStringLiteral("Could not initialize SDL audio: %1").arg(QString::fromUtf8(sdl.SDL_GetError())));
            return -1;
        }
        audio.sdlInited = true;
        if (const char* driver = sdl.SDL_GetCurrentAudioDriver())
            Log(int(TLogLevel::llInfo), QStringLiteral("using audio driver: %1").arg(QString::fromUtf8(driver)));
    }

    AVChannelLayout wantedLayout{};
    av.av_channel_layout_copy(&wantedLayout, wantedLayoutIn);
    int wantedChannels = wantedLayout.nb_channels;
    // A non-empty SDL_AUDIO_CHANNELS overrides the stream's channel count and uses the default
    // layout for that count.
    const QByteArray env = qgetenv("SDL_AUDIO_CHANNELS");
    if (!env.isEmpty()) {
        wantedChannels = env.toInt();
        av.av_channel_layout_uninit(&wantedLayout);
        av.av_channel_layout_default(&wantedLayout, wantedChannels);
    }
    // A layout that is not in native order is replaced by the default native layout for the same
    // count, since the resampler and SDL both work from a channel mask.
    if (wantedLayout.order != AV_CHANNEL_ORDER_NATIVE) {
        av.av_channel_layout_uninit(&wantedLayout);
        av.av_channel_layout_default(&wantedLayout, wantedChannels);
    }
    wantedChannels = wantedLayout.nb_channels;
    SDL_AudioSpec wanted{};
    SDL_AudioSpec obtained{};
    wanted.channels = Uint8(wantedChannels);
    wanted.freq = wantedRate;
    if (wanted.freq <= 0 || wanted.channels <= 0) {
        Log(int(TLogLevel::llError), QStringLiteral("Invalid sample rate or channel count!"));
        av.av_channel_layout_uninit(&wantedLayout);
        return -1;
    }
    // Moves the index to the highest fallback rate strictly below the wanted one. For 48000 the
    // index stops at 1 (44100). For rates of 44100 or less it reaches 0, so no lower rate is ever
    // tried.
    while (nextRateIndex && kNextRates[nextRateIndex] >= wanted.freq)
        --nextRateIndex;
    wanted.format = AUDIO_S16SYS;
    wanted.silence = 0;
    const unsigned perCallback = unsigned(wanted.freq / kAudioMaxCallbacksPerSecond);
    // 2 << (bit_width - 1) is twice the largest power of two not above perCallback, so the buffer
    // always holds at least perCallback samples. For example, perCallback 1000 gives bit_width 10
    // and a buffer of 1024, which is then raised to kAudioMinBufferSize if smaller.
    wanted.samples = Uint16(std::max(kAudioMinBufferSize, 2 << (std::bit_width(std::max(perCallback, 1u)) - 1)));
    wanted.callback = AudioCallback;
    wanted.userdata = this;
    // On each failure the channel count steps down. Once the counts run out, the next lower rate
    // is tried with the original count again.
    while (!(audio.device = sdl.SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE))) {
        Log(int(TLogLevel::llWarning), QStringLiteral("SDL_OpenAudio (%1 channels, %2 Hz): %3")
                                           .arg(wanted.channels).arg(wanted.freq).arg(QString::fromUtf8(sdl.SDL_GetError())));
        wanted.channels = Uint8(kNextChannels[std::min(7, int(wanted.channels))]);
        if (!wanted.channels) {
            wanted.freq = kNextRates[nextRateIndex--];
            wanted.channels = Uint8(wantedChannels);
            if (!wanted.freq) {
                Log(int(TLogLevel::llError), QStringLiteral("No more combinations to try, audio open failed"));
                av.av_channel_layout_uninit(&wantedLayout);
                return -1;
            }
        }
        // Keeps wantedLayout matching the channel count about to be tried, so that after a
        // successful open it describes wanted.channels.
        av.av_channel_layout_uninit(&wantedLayout);
        av.av_channel_layout_default(&wantedLayout, wanted.channels);
    }
    // The conversion and mixing code below only produce AUDIO_S16SYS, so any other obtained format
    // is refused.
    if (obtained.format != AUDIO_S16SYS) {
        Log(int(TLogLevel::llError), QStringLiteral("SDL advised audio format %1 is not supported!").arg(obtained.format));
        av.av_channel_layout_uninit(&wantedLayout);
        return -1;
    }
    // SDL_AUDIO_ALLOW_CHANNELS_CHANGE lets SDL pick another count. The layout is rebuilt for the
    // obtained count and refused when no native default layout exists for it.
    if (obtained.channels != wanted.channels) {
        av.av_channel_layout_uninit(&wantedLayout);
        av.av_channel_layout_default(&wantedLayout, obtained.channels);
        if (wantedLayout.order != AV_CHANNEL_ORDER_NATIVE) {
            Log(int(TLogLevel::llError), QStringLiteral("SDL advised channel count %1 is not supported!").arg(obtained.channels));
            av.av_channel_layout_uninit(&wantedLayout);
            return -1;
        }
    }
    audio.tgt.fmt = AV_SAMPLE_FMT_S16;
    audio.tgt.freq = obtained.freq;
    av.av_channel_layout_uninit(&audio.tgt.layout);
    av.av_channel_layout_copy(&audio.tgt.layout, &wantedLayout);
    av.av_channel_layout_uninit(&wantedLayout);
    // Bytes per sample frame across all channels, and bytes per second. Stereo S16 at 48000 Hz
    // gives 4 and 192000.
    audio.tgt.frameSize = av.av_samples_get_buffer_size(nullptr, audio.tgt.layout.nb_channels, 1, audio.tgt.fmt, 1);
    audio.tgt.bytesPerSec = av.av_samples_get_buffer_size(nullptr, audio.tgt.layout.nb_channels, audio.tgt.freq, audio.tgt.fmt, 1);
    if (audio.tgt.bytesPerSec <= 0 || audio.tgt.frameSize <= 0) {
        Log(int(TLogLevel::llError), QStringLiteral("av_samples_get_buffer_size failed"));
        return -1;
    }
    // The device buffer in bytes; OpenStream stores it as hwBufSize, which the waits and the clock
    // below use.
    return int(obtained.size);
}

// When another clock leads, the sample count is corrected by how far the audio clock is from the
// master clock. The source rate and the running drift average are passed along with it. When the
// audio clock leads, no correction is made.
int MediaState::SynchronizeAudio(int samples)
{
    if (Master() == MasterClock::Audio)
        return samples;
    return CorrectedSampleCount(audio.drift, samples, audio.clock.Get() - MasterClockValue(), audio.src.freq);
}

// Takes the next queued frame of the current serial and converts it to the device format if
// needed. It leaves the bytes in audio.buf and returns their count, or a negative value when
// paused, when nothing arrives in time, or on error.
int MediaState::DecodeAudioFrame()
{
    const AvApi& av = Av();
    if (play.paused)
        return -1;
    QueuedFrame* af = nullptr;
    // SDL's audio thread must not block: with nothing decoded in time it plays silence.
    const int waitMs = std::max(1, int(500.0 * audio.hwBufSize / std::max(audio.tgt.bytesPerSec, 1)));
    // Frames whose serial differs from the packet queue's were decoded before a seek or flush and
    // are skipped.
    do {
        af = audio.samples.PeekReadableFor(waitMs);
        if (!af)
            return -1;
        audio.samples.Next();
    } while (af->serial != audio.packets.serial);

    AVFrame* frame = af->frame;
    const int dataSize = av.av_samples_get_buffer_size(nullptr, frame->ch_layout.nb_channels, frame->nb_samples,
                                                       AVSampleFormat(frame->format), 1);
    const int wantedSamples = SynchronizeAudio(frame->nb_samples);

    // The resampler is rebuilt whenever the frame's format, layout or rate differs from what it
    // was set up for. It is also built when a sample count correction is needed but frames have
    // been passing through unconverted. audio.src is updated only after a successful init.
    if (frame->format != audio.src.fmt || av.av_channel_layout_compare(&frame->ch_layout, &audio.src.layout) ||
        frame->sample_rate != audio.src.freq || (wantedSamples != frame->nb_samples && !audio.swr)) {
        av.swr_free(&audio.swr);
        av.swr_alloc_set_opts2(&audio.swr, &audio.tgt.layout, audio.tgt.fmt, audio.tgt.freq, &frame->ch_layout,
                               AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        if (!audio.swr || av.swr_init(audio.swr) < 0) {
            Log(int(TLogLevel::llError), QStringLiteral("Cannot create sample rate converter for conversion of %1 Hz %2 %3 channels to %4 Hz %5 %6 channels!")
                                             .arg(frame->sample_rate)
                                             .arg(QString::fromLatin1(av.av_get_sample_fmt_name(AVSampleFormat(frame->format))))
                                             .arg(frame->ch_layout.nb_channels).arg(audio.tgt.freq)
                                             .arg(QString::fromLatin1(av.av_get_sample_fmt_name(audio.tgt.fmt)))
                                             .arg(audio.tgt.layout.nb_channels));
            av.swr_free(&audio.swr);
            return -1;
        }
        av.av_channel_layout_uninit(&audio.src.layout);
        av.av_channel_layout_copy(&audio.src.layout, &frame->ch_layout);
        audio.src.freq = frame->sample_rate;
        audio.src.fmt = AVSampleFormat(frame->format);
    }

    int resampledSize = 0;
    if (audio.swr) {
        const uint8_t** in = const_cast<const uint8_t**>(frame->extended_data);
        // Room for the corrected sample count at the target rate plus 256 spare. For example, 1024
        // samples from 44100 Hz to 48000 Hz gives 1114 + 256 = 1370.
        const int outCount = int(int64_t(wantedSamples) * audio.tgt.freq / frame->sample_rate + 256);
        const int outSize = av.av_samples_get_buffer_size(nullptr, audio.tgt.layout.nb_channels, outCount, audio.tgt.fmt, 0);
        if (outSize < 0)
            return -1;
        // The compensation is given in target-rate samples: the difference to add or remove,
        // spread over the corrected frame length.
        if (wantedSamples != frame->nb_samples &&
            av.swr_set_compensation(audio.swr, (wantedSamples - frame->nb_samples) * audio.tgt.freq / frame->sample_rate,
                                    wantedSamples * audio.tgt.freq / frame->sample_rate) < 0)
            return -1;
        av.av_fast_malloc(&audio.buf1, &audio.buf1Size, size_t(outSize));
        if (!audio.buf1)
            return AVERROR(ENOMEM);
        const int converted = av.swr_convert(audio.swr, &audio.buf1, outCount, in, frame->nb_samples);
        if (converted < 0)
            return -1;
        // A completely full output may mean samples were left inside the resampler.
        // Re-initializing it discards them; if that fails, the resampler is dropped.
        if (converted == outCount && av.swr_init(audio.swr) < 0) // buffer probably too small
            av.swr_free(&audio.swr);
        audio.buf = audio.buf1;
        resampledSize = converted * audio.tgt.layout.nb_channels * av.av_get_bytes_per_sample(audio.tgt.fmt);
    } else {
        audio.buf = frame->data[0];
        resampledSize = dataSize;
    }
    // The time at the end of this frame. For example, pts 10.0 with 1024 samples at 48000 Hz gives
    // about 10.0213; this end time is what the callback sets the clock from.
    audio.frameEndPts = std::isnan(af->pts) ? NAN : af->pts + double(frame->nb_samples) / frame->sample_rate;
    audio.frameEndSerial = af->serial;
    audio.frameAvailable = true;
    if (options.AudioHook && options.OnAudioHook) // on SDL's audio thread: nothing thrown may leave it
        CallHostHook("OnAudioHook", [&] {
            options.OnAudioHook(sender, HostPts(af->pts, reader.startTime), audio.buf, resampledSize, audio.tgt.freq,
                                audio.tgt.layout.nb_channels);
        });
    return resampledSize;
}

// SDL calls this on its audio thread to fill len bytes. It decodes frames as the buffer empties,
// applies mute and volume, and then sets the audio clock to the time of the sound that will be
// heard next.
void MediaState::AudioCallback(void* opaque, Uint8* stream, int len)
{
    auto* self = static_cast<MediaState*>(opaque);
    const double callbackTime = NowSeconds();
    // At the start the sound waits for the first picture (kSoundWaitsForPicture at most): a
    // decoder of large pictures gives its first one only once all its threads are busy, and a
    // sound clock started before it would have those first pictures dropped as late.
    if (self->audio.waitForPictureUntil > 0) {
        // Silence is written for as long as no picture is queued and the deadline has not passed.
        // Once either happens the wait is cleared for good.
        if (self->video.picturesQueued.load() == 0 && callbackTime < self->audio.waitForPictureUntil) {
            memset(stream, 0, size_t(len));
            return;
        }
        self->audio.waitForPictureUntil = 0;
    }
    while (len > 0) {
        // The current buffer is used up, so the next frame is decoded.
        if (self->audio.bufIndex >= int(self->audio.bufSize)) {
            const int size = self->DecodeAudioFrame();
            if (size < 0) { // silence while there is nothing to play
                self->audio.buf = nullptr;
                // When decoding fails, a silent buffer is used, rounded down to whole sample
                // frames, so that later data still starts on a frame boundary.
                self->audio.bufSize = unsigned(kAudioMinBufferSize / self->audio.tgt.frameSize * self->audio.tgt.frameSize);
            } else {
                self->audio.bufSize = unsigned(size);
            }
            self->audio.bufIndex = 0;
        }
        const int chunk = std::min(int(self->audio.bufSize) - self->audio.bufIndex, len);
        const int volume = std::clamp(self->controls.AudioVolume.load(std::memory_order_relaxed), 0, SDL_MIX_MAXVOLUME);
        const bool silent = self->controls.Mute.load(std::memory_order_relaxed) || volume == 0 || !self->audio.buf;
        // At full volume the bytes are copied as they are. Otherwise the stream is zeroed and SDL
        // mixes the samples in scaled by the volume; when muted, at zero volume or with no buffer,
        // only the zeroes remain.
        if (!silent && volume == SDL_MIX_MAXVOLUME) {
            memcpy(stream, self->audio.buf + self->audio.bufIndex, size_t(chunk));
        } else {
            memset(stream, 0, size_t(chunk));
            if (!silent)
                Sdl().SDL_MixAudioFormat(stream, self->audio.buf + self->audio.bufIndex, AUDIO_S16SYS, Uint32(chunk), volume);
        }
        len -= chunk;
        stream += chunk;
        self->audio.bufIndex += chunk;
    }
    // Bytes decoded but not yet handed to SDL; they count as not yet played in the clock below.
    self->audio.writeBufSize = int(self->audio.bufSize) - self->audio.bufIndex;
    if (!std::isnan(self->audio.frameEndPts)) {
        // The clock is set to the end of the decoded data minus what has not been heard yet: two
        // device buffers counted as queued, plus the leftover. For example, 4096 and 1024 bytes at
        // 192000 bytes per second puts it 0.048 s before frameEndPts.
        self->audio.clock.SetAt(self->audio.frameEndPts - double(2 * self->audio.hwBufSize + self->audio.writeBufSize) / self->audio.tgt.bytesPerSec,
                           self->audio.frameEndSerial, callbackTime);
        // The external clock is kept in step with the audio clock, so a switch to it does not
        // jump.
        self->extclk.SyncTo(self->audio.clock);
    }
}
