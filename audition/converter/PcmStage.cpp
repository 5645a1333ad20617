#include "audition/converter/PcmStage.h"

#include "audition/converter/Limits.h"

#include <soxr.h>

#include <cmath>
#include <cstring>

namespace audition::converter {

void mapChannels(const float* in, uint32_t from, float* out, uint32_t to, uint32_t n, bool scrub) noexcept {
    if (from == to) {
        std::memcpy(out, in, size_t(n) * to * sizeof(float));
    } else if (from == 2) {
        for (uint32_t i = 0; i < n; ++i) out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
    } else {
        for (uint32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    }
    if (scrub)
        for (size_t i = 0, m = size_t(n) * to; i < m; ++i)
            if (!std::isfinite(out[i])) out[i] = 0.0f;
}

PcmStage::~PcmStage() { destroyResampler(); }

OSStatus PcmStage::open(uint32_t inRate, uint32_t outRate, uint32_t ch, bool scrubInput) {
    fromRate = inRate;
    toRate = outRate;
    channels = ch;
    scrub = scrubInput;
    if (!ownRaw.allocate(kFifoFrames, ch)) return kMemFullError;
    if (inRate != outRate && !ownFrames.allocate(kFifoFrames, ch)) return kMemFullError;
    configure(kSRCComplexityNormal, kConverterQualityHigh);
    return 0;
}

void PcmStage::configure(uint32_t complexityToUse, uint32_t qualityToUse) noexcept {
    destroyResampler();
    flushed = false;
    complexity = complexityToUse;
    quality = qualityToUse;
}

bool PcmStage::ready(OSStatus& status) noexcept {
    if (resampler || fromRate == toRate) return true;
    unsigned long recipe = quality >= kConverterQualityMax      ? SOXR_VHQ
                           : quality >= kConverterQualityHigh   ? SOXR_HQ
                           : quality >= kConverterQualityMedium ? SOXR_MQ
                           : quality >= kConverterQualityLow    ? SOXR_LQ
                                                                : SOXR_QQ;
    switch (complexity) {
    case kSRCComplexityLinear: recipe = SOXR_QQ; break;
    case kSRCComplexityMastering: recipe = SOXR_VHQ | SOXR_LINEAR_PHASE; break;
    case kSRCComplexityMinimumPhase: recipe |= SOXR_MINIMUM_PHASE; break;
    default: recipe |= SOXR_LINEAR_PHASE; break;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    // soxr gives nothing out of an FFT block until the block is full, and by default sizes
    // the blocks for throughput (up to 2^17 points): that hold-back was most of a rate
    // change's latency. The smallest blocks it allows for each filter cut it 2-3 times for
    // some 5-15 % more resampler CPU; the filter, hence the quality, stays the same.
    soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    rt.log2_min_dft_size = 8;
    rt.log2_large_dft_size = 8;
    soxr_error_t err = nullptr;
    resampler = soxr_create(double(fromRate), double(toRate), channels, &err, &io, &q, &rt);
    if (err || !resampler) {
        destroyResampler();
        status = kUnspecifiedError;
        return false;
    }
    return true;
}

bool PcmStage::advance(OSStatus& status) noexcept {
    if (fromRate == toRate || flushed || !ready(status)) return false;
    Fifo& out = ownFrames;
    const uint32_t olen = out.room();
    if (olen == 0) return false;
    size_t idone = 0, odone = 0;
    static const float none = 0.0f;
    const float* in = ownRaw.available() ? ownRaw.head() : &none; // non-null: not the end of input
    if (soxr_process(resampler, in, ownRaw.available(), &idone, out.tail(), olen, &odone)) {
        status = kUnspecifiedError;
        return false;
    }
    ownRaw.consumed(uint32_t(idone));
    out.produced(uint32_t(odone));
    return idone > 0 || odone > 0;
}

bool PcmStage::flush(OSStatus& status) noexcept {
    if (fromRate == toRate) return false;
    if (advance(status)) return true; // what is still in `raw` goes first
    if (status || !ready(status)) return false;
    Fifo& out = ownFrames;
    const uint32_t olen = out.room();
    if (olen == 0) return false;
    size_t odone = 0;
    flushed = true;
    if (soxr_process(resampler, nullptr, 0, nullptr, out.tail(), olen, &odone)) {
        status = kUnspecifiedError;
        return false;
    }
    out.produced(uint32_t(odone));
    return odone > 0;
}

// soxr rebuilds itself on clear; should that fail, it is built anew here, so that a reset either
// succeeds or says so.
OSStatus PcmStage::clear() noexcept {
    ownRaw.clear();
    ownFrames.clear();
    flushed = false;
    if (!resampler || !soxr_clear(resampler)) return 0;
    destroyResampler();
    OSStatus status = 0;
    ready(status);
    return status;
}

void PcmStage::destroyResampler() noexcept {
    if (resampler) soxr_delete(resampler);
    resampler = nullptr;
}

} // namespace audition::converter
