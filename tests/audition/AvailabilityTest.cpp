// The availability probe on this machine, checked against the codec libraries themselves.
#include "audition/AudioConverter.h"
#include "audition/Catalogue.h"
#include "audition/QualityState.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <opus.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Auditioning is a round trip, so an encoder without its decoder, or the reverse, counts as
// missing.
bool lavc(AVCodecID id) { return avcodec_find_encoder(id) && avcodec_find_decoder(id); }

// What the installed libraries can both encode and decode, family by family.
bool librariesProvide(uint32_t format) {
    using namespace audition;
    switch (format) {
    case fourCC("aac "): return lavc(AV_CODEC_ID_AAC);
    // Asks only for the size of a two-channel state; no encoder or decoder is created.
    case fourCC("opus"): return opus_encoder_get_size(2) > 0 && opus_decoder_get_size(2) > 0;
    case fourCC("ima4"): return lavc(AV_CODEC_ID_ADPCM_IMA_QT);
    case fourCC("ulaw"): return lavc(AV_CODEC_ID_PCM_MULAW);
    case fourCC("alaw"): return lavc(AV_CODEC_ID_PCM_ALAW);
    // HE-AAC (v2), AAC-LD and AAC-ELD encoders exist only in libfdk-aac, which the layer does
    // not drive; iLBC encoding needs libilbc.
    case fourCC("aach"):
    case fourCC("aacp"):
    case fourCC("aacl"):
    case fourCC("aace"): return false;
    case fourCC("ilbc"): return false;
    // Records a failure without stopping the test, so a format with no case here cannot pass
    // unnoticed as merely unavailable.
    default: ADD_FAILURE() << "unknown family"; return false;
    }
}

// Rebuilds the mask from the libraries' own answers, one bit per missing family, and requires the
// probe to match it bit for bit, so a family wrongly offered fails as surely as one wrongly
// withheld.
TEST(Availability, ProbeGivesExactlyWhatTheLibrariesProvide) {
    const uint32_t mask = ov::QualityState::unavailable();
    std::printf("unavailable-formats mask on this machine: 0x%03X\n", mask);
    uint32_t expected = 0;
    for (int i = 1; i <= audition::kLastIndex; ++i) {
        const audition::Profile& row = audition::profiles[size_t(i)];
        // Neighbouring rows with the same family bit are checked once, at the first of them.
        // Starting from row 1 keeps `i - 1` in range, and row 0 serves only for comparison.
        if (audition::familyBit(i) == audition::familyBit(i - 1)) continue;
        // MP3 never enters `expected`, so the comparison below also requires the probe to leave
        // its bit clear.
        if (row.format == audition::fourCC(".mp3")) continue;
        const bool provided = librariesProvide(row.format);
        std::printf("  family bit %4u %-10s %s\n", audition::familyBit(i), row.codec,
                    provided ? "available" : "unavailable");
        if (!provided) expected |= audition::familyBit(i);
    }
    EXPECT_EQ(mask, expected);
    EXPECT_EQ(ov::QualityState::unavailable(), mask); // once per process, the same answer
}

// Checks the raw property query under the probe: a family that works both ways must give one entry
// in each direction, and anything else must give an empty list, not an error.
TEST(Availability, ListsNameTheCodecOrAreEmpty) {
    for (uint32_t format : {audition::kFormatAAC, audition::kFormatOpus, audition::kFormatIMA4,
                            audition::kFormatULaw, audition::kFormatALaw, audition::fourCC("aach"),
                            audition::fourCC("ilbc"), audition::kFormatLinearPCM, audition::fourCC("zzzz")}) {
        for (uint32_t property : {audition::kFormatPropertyEncoders, audition::kFormatPropertyDecoders}) {
            audition::ClassDescription entries[64] = {};
            // Reset for every query, because the call overwrites the capacity with the number of
            // bytes it returned.
            uint32_t size = sizeof entries;
            ASSERT_EQ(audition::getFormatProperty(property, 4, &format, &size, entries), 0);
            // Linear PCM and the made-up "zzzz" are ruled out before librariesProvide is called,
            // since its default case would record a failure for them.
            const bool provided = format != audition::kFormatLinearPCM && format != audition::fourCC("zzzz") &&
                                  librariesProvide(format);
            if (!provided) {
                EXPECT_EQ(size, 0u);
                continue;
            }
            // Stops the test unless exactly one entry came back, so the checks below read an entry
            // that was filled in.
            ASSERT_EQ(size, sizeof(audition::ClassDescription));
            EXPECT_EQ(entries[0].subType, format);
            EXPECT_EQ(entries[0].type, property == audition::kFormatPropertyEncoders ? audition::kEncoderComponent
                                                                                     : audition::kDecoderComponent);
        }
    }
}

} // namespace
