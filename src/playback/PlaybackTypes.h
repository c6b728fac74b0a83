#pragma once
// The enumerations and constants of the playback engine's interface.

#include <cstdint>
#include <initializer_list>
#include <limits>

enum class TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };
enum class TSeekFlag { sfBackward, sfByte, sfAny, sfFrame };
enum class TShowMode { smDefault, smVideo, smWaves, smRDFT, smNone };
enum class Tav_sync_type { stAudio, stVideo, stExternal };

// A set of seek flags; the bits are FFmpeg's seek flags (backward 1, byte 2, any 4, frame 8).
struct TSeekFlags {
    int bits = 0;
    constexpr TSeekFlags() = default;
    constexpr TSeekFlags(std::initializer_list<TSeekFlag> flags)
    {
        for (auto f : flags)
            bits |= 1 << int(f);
    }
    constexpr bool Has(TSeekFlag f) const { return bits & (1 << int(f)); }
};

// Why an open failed, as the engine tells it from FFmpeg's error codes, for the host to say in its
// own words.
enum class TOpenFailure {
    None,        // no open failed
    NotMedia,    // the input is not a format FFmpeg knows, or its data is invalid (AVERROR_INVALIDDATA)
    Truncated,   // the input ends before its headers do (AVERROR_EOF)
    ReadError,   // the input could not be read (EIO: a card pulled out, a bad sector)
    NoFormat,    // the streams' parameters could not be found
    Unsupported, // no stream could be opened: no decoder for its codec, or its filters fail
    Other,       // anything else (the message says what)
};

// The no-value time handed to the host.
constexpr int64_t kNoPts = std::numeric_limits<int64_t>::min();
