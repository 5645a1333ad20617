#pragma once
// Measurements of one stereo signal, streamed: sample peak, true peak (ITU-R BS.1770-4, by
// libebur128), overs above 0 dBFS and above 0 dBTP with the times of the first few, integrated
// loudness and loudness range (EBU R 128, libebur128), and, against a reference (the aligned
// input), the level of the difference signal. Per 100 ms window it keeps the energies and overs
// that the report draws, and on request the average spectrum. Memory grows only by the windows
// (a few bytes per 100 ms).

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace render {

struct Window {
    double energy = 0;      // sum of squares over both channels
    double difference = 0;  // the same of (signal - reference)
    double reference = 0;   // the same of the reference
    uint32_t sampleOvers = 0, truePeakOvers = 0;
};

struct Measurement {
    static constexpr double kNone = -std::numeric_limits<double>::infinity();
    uint64_t frames = 0;
    unsigned rate = 0;
    double samplePeak = 0;    // linear, largest |sample|
    double truePeak = 0;      // linear
    uint64_t sampleOvers = 0;    // frames with a sample above 0 dBFS
    uint64_t truePeakOvers = 0;  // sample intervals whose reconstructed peak is above 0 dBTP
    std::vector<double> firstSampleOvers, firstTruePeakOvers; // seconds: where the first events start (10 ms apart)
    double loudness = kNone;  // LUFS, integrated
    double range = 0;         // LU
    bool hasDifference = false;
    double signalEnergy = 0, differenceEnergy = 0, referenceEnergy = 0;
    unsigned windowFrames = 0;
    std::vector<Window> windows;
    unsigned spectrumSize = 0;          // FFT length; 0: no spectrum taken
    std::vector<double> spectrum;       // mean power per bin 0..size/2, a full-scale sine at 1
    // dB helpers; kNone for silence.
    static double dB(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : kNone; }
    double differenceDb() const {
        return differenceEnergy > 0 && referenceEnergy > 0 ? 10.0 * std::log10(differenceEnergy / referenceEnergy) : kNone;
    }
};

class Meter {
public:
    static constexpr unsigned kFirstOvers = 5;
    static constexpr unsigned kSpectrumSize = 4096;

    // Creates the libebur128 states; call on one thread before meters are used on others.
    Meter(unsigned rate, bool spectrum);
    ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
    bool ok() const { return main && replay; }

    // `count` interleaved stereo frames, and the reference frames they line up with (or null).
    void add(const float* frames, const float* reference, size_t count);
    Measurement finish();

private:
    void addChunk(const float* frames, size_t count);
    void replayChunk(const float* frames, size_t count);
    void truePeakOver(uint64_t frame);
    void spectrumFrame(const float* frames, size_t count);

    unsigned rate;
    ebur128_state* main = nullptr;
    ebur128_state* replay = nullptr;
    unsigned interpolatorDelay = 0;
    Measurement m;
    // Overs closer than 10 ms to the one before belong to the same event.
    uint64_t lastSampleOver = 0, lastTruePeakOver = 0;
    bool anySampleOver = false, anyTruePeakOver = false;
    float tail[2 * 16] = {};  // the frames before the current chunk, for a replay's filter
    unsigned tailFrames = 0;
    std::vector<float> fftInput;
    uint64_t spectra = 0;
};

} // namespace render
