#pragma once
// Helpers for driving the audio converter in tests: formats, whole-signal encode and decode,
// signals and their measurement.

#include "audition/AudioConverter.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace convtest {

using audition::AudioConverter;
using audition::AudioStreamBasicDescription;
using audition::AudioStreamPacketDescription;
using audition::OSStatus;

AudioStreamBasicDescription pcmFormat(double rate, uint32_t channels);
// A codec description, completed by the format-info query (which must succeed).
AudioStreamBasicDescription codecFormat(uint32_t format, double rate, uint32_t channels, uint32_t framesPerPacket = 0);
// The codec rate and channels the codec loop uses for `format` at host rate `hostRate`.
AudioStreamBasicDescription loopCodecFormat(uint32_t format, uint32_t hostRate);

std::unique_ptr<AudioConverter> make(const AudioStreamBasicDescription& from, const AudioStreamBasicDescription& to);

struct Packets {
    std::vector<uint8_t> bytes;
    std::vector<AudioStreamPacketDescription> descriptions;
};

// Whole signals through a converter, ending with the end-of-input signal so that every codec
// and filter is drained. `chunk` bounds the frames or packets handed over per callback.
OSStatus encodeAll(AudioConverter& encoder, const std::vector<float>& pcm, uint32_t channels, Packets& out,
                   uint32_t chunk = 4096);
OSStatus decodeAll(AudioConverter& decoder, const Packets& in, uint32_t bytesPerPacket, std::vector<float>& pcm,
                   uint32_t channels);
OSStatus convertAll(AudioConverter& converter, const std::vector<float>& in, uint32_t inChannels,
                    std::vector<float>& out, uint32_t outChannels);

// Encoder and decoder chained the way the codec loop chains them: the decoder pulls packets
// from the encoder, the encoder pulls the staged frames, and both callbacks answer "wpcm"
// when they have nothing more for now.
inline constexpr OSStatus kWaitForPCM = 0x7770636D;
class Chain {
public:
    Chain(AudioConverter& encoder, AudioConverter& decoder, const AudioStreamBasicDescription& codec)
        : enc(encoder), dec(decoder), codecFormat(codec) {}
    // Feeds interleaved stereo `frames` and appends all the decoder gives back to `out`.
    OSStatus pump(const float* frames, uint32_t count, std::vector<float>& out);

private:
    static OSStatus source(AudioConverter*, uint32_t*, audition::AudioBufferList*, AudioStreamPacketDescription**, void*);
    static OSStatus encoded(AudioConverter*, uint32_t*, audition::AudioBufferList*, AudioStreamPacketDescription**,
                            void*);
    AudioConverter& enc;
    AudioConverter& dec;
    AudioStreamBasicDescription codecFormat;
    const float* staged = nullptr;
    uint32_t stagedCount = 0, consumed = 0;
    std::vector<float> feed = std::vector<float>(4096 * 2);
    std::vector<uint8_t> packets = std::vector<uint8_t>(16384);
    AudioStreamPacketDescription packet{};
};

// Interleaved stereo: left sine at fl, right at fr (amplitude a), `frames` long.
std::vector<float> stereoSine(double rate, size_t frames, double fl, double fr, float a);
// Stereo noise band-limited below about 3 kHz (so every codec passes it), between `from` and
// `to` frames, silence elsewhere; the same noise on both channels when `same`.
std::vector<float> noiseBurst(double rate, size_t frames, size_t from, size_t to, bool same, uint32_t seed);

double rms(const std::vector<float>& x, uint32_t channels, uint32_t channel, size_t from, size_t to);
// Frequency from rising zero crossings between the frames `from` and `to`.
double frequency(const std::vector<float>& x, uint32_t channels, uint32_t channel, size_t from, size_t to, double rate);
// Amplitude of the component at `hz` (single-bin DFT over [from, to)).
double toneAmplitude(const std::vector<float>& x, uint32_t channels, uint32_t channel, size_t from, size_t to,
                     double rate, double hz);
inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

} // namespace convtest
