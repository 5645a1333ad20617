// The audio converter given bad descriptions, bad properties, bad fills and callbacks that lie.
// Every case must give a non-zero status and touch no memory it was not given (run these
// under AddressSanitizer: buffers are sized exactly, so a stray read or write is caught).
#include "audition/ConverterSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace audition;
using namespace convtest;

const AudioStreamBasicDescription kHost = pcmFormat(48000, 2);

// Works on a copy, so the shared constants stay as they are. The change is a plain function
// pointer, which means that the lambdas passed in can't capture anything.
AudioStreamBasicDescription with(AudioStreamBasicDescription d, void (*change)(AudioStreamBasicDescription&)) {
    change(d);
    return d;
}

// ---- descriptions -------------------------------------------------------------------------------

struct BadFormat {
    const char* what;
    AudioStreamBasicDescription from, to;
};

class BadDescription : public testing::TestWithParam<BadFormat> {};

// A refusal has to show in both ways: a non-zero status and an owner pointer that is still empty.
// The exact status is left open, as the cases fail for different reasons.
TEST_P(BadDescription, IsRefusedWithoutAConverter) {
    std::unique_ptr<AudioConverter> c;
    EXPECT_NE(AudioConverter::create(GetParam().from, GetParam().to, c), 0);
    EXPECT_FALSE(c);
}

// Valid starting points for the cases below. The packet size is 0 because compressed packets vary
// in length. AAC leaves its frame count at 0 too, while Opus names 960 frames, which is 20 ms at
// 48 kHz.
const AudioStreamBasicDescription kAac{44100, kFormatAAC, 0, 0, 0, 0, 2, 0, 0};
const AudioStreamBasicDescription kOpus{48000, kFormatOpus, 0, 0, 960, 0, 2, 0, 0};

// Nearly every case takes a valid pair and breaks one field, so that a refusal points to that
// field. Some values are wrong only in context: 4 bytes per frame would fit mono float, but two
// channels need 8, and 1000 frames at 48 kHz is no Opus frame length. In the codec to codec case
// both sides are valid and only the pairing is refused.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, BadDescription,
    testing::Values(
        BadFormat{"rate 0", with(kHost, [](auto& d) { d.sampleRate = 0; }), kAac},
        BadFormat{"negative rate", with(kHost, [](auto& d) { d.sampleRate = -48000; }), kAac},
        BadFormat{"NaN rate", with(kHost, [](auto& d) { d.sampleRate = std::nan(""); }), kAac},
        BadFormat{"infinite rate", with(kHost, [](auto& d) { d.sampleRate = INFINITY; }), kAac},
        BadFormat{"rate below 8 kHz", with(kHost, [](auto& d) { d.sampleRate = 7999; }), kAac},
        BadFormat{"rate above 192 kHz", kHost, with(kHost, [](auto& d) { d.sampleRate = 192001; })},
        BadFormat{"absurd rate", kHost, with(kHost, [](auto& d) { d.sampleRate = 1e12; })},
        BadFormat{"fractional rate", with(kHost, [](auto& d) { d.sampleRate = 44100.5; }), kHost},
        BadFormat{"no channels", with(kHost, [](auto& d) { d.channelsPerFrame = 0; }), kAac},
        BadFormat{"three channels", with(kHost, [](auto& d) { d.channelsPerFrame = 3; }), kAac},
        BadFormat{"absurd channels", kHost, with(kAac, [](auto& d) { d.channelsPerFrame = 100000; })},
        BadFormat{"16-bit PCM", with(kHost, [](auto& d) { d.bitsPerChannel = 16; }), kAac},
        BadFormat{"integer PCM", with(kHost, [](auto& d) { d.formatFlags = kFormatFlagIsSignedInteger; }), kAac},
        BadFormat{"non-interleaved PCM", with(kHost, [](auto& d) { d.formatFlags |= kFormatFlagIsNonInterleaved; }),
                  kAac},
        BadFormat{"big-endian PCM", with(kHost, [](auto& d) { d.formatFlags |= kFormatFlagIsBigEndian; }), kAac},
        BadFormat{"frame size for mono", with(kHost, [](auto& d) { d.bytesPerFrame = 4; }), kAac},
        BadFormat{"absurd packet size", with(kHost, [](auto& d) { d.bytesPerPacket = 0xFFFFFFFF; }), kAac},
        BadFormat{"two frames per PCM packet", kHost, with(kHost, [](auto& d) { d.framesPerPacket = 2; })},
        BadFormat{"AAC at 7350 Hz", kHost, with(kAac, [](auto& d) { d.sampleRate = 7350; })},
        BadFormat{"AAC at 50 kHz", kHost, with(kAac, [](auto& d) { d.sampleRate = 50000; })},
        BadFormat{"AAC with 960 frames", kHost, with(kAac, [](auto& d) { d.framesPerPacket = 960; })},
        BadFormat{"AAC with a packet size", kHost, with(kAac, [](auto& d) { d.bytesPerPacket = 100; })},
        BadFormat{"HE-AAC object type", kHost, with(kAac, [](auto& d) { d.formatFlags = 5; })},
        BadFormat{"Opus at 44.1 kHz", kHost, with(kOpus, [](auto& d) { d.sampleRate = 44100; })},
        BadFormat{"Opus with 1000 frames", kHost, with(kOpus, [](auto& d) { d.framesPerPacket = 1000; })},
        BadFormat{"IMA4 with 33 bytes", kHost, AudioStreamBasicDescription{48000, kFormatIMA4, 0, 33, 64, 0, 1, 0, 0}},
        BadFormat{"16-bit mu-law", kHost, AudioStreamBasicDescription{8000, kFormatULaw, 0, 0, 0, 0, 1, 16, 0}},
        BadFormat{"codec to codec", kAac, kOpus},
        BadFormat{"HE-AAC", kHost, AudioStreamBasicDescription{44100, fourCC("aach"), 0, 0, 0, 0, 2, 0, 0}},
        BadFormat{"iLBC", AudioStreamBasicDescription{8000, fourCC("ilbc"), 0, 0, 0, 0, 1, 0, 0}, kHost},
        BadFormat{"unknown format", kHost, AudioStreamBasicDescription{48000, fourCC("zzzz"), 0, 0, 0, 0, 2, 0, 0}},
        BadFormat{"format 0", kHost, AudioStreamBasicDescription{}}),
    [](const testing::TestParamInfo<BadFormat>& i) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so "16-bit
        // PCM" becomes "16_bit_PCM". The names must also stay distinct after this, or the suite
        // won't register.
        std::string s = i.param.what;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

// The largest 32-bit count has to be refused before it enters a size calculation: times 8 in 32
// bits it would wrap to 0xFFFFFFF8 and look like an ordinary number.
TEST(BadDescription, OpusWithAbsurdFramesPerPacket) {
    std::unique_ptr<AudioConverter> c;
    EXPECT_NE(AudioConverter::create(kHost, with(kOpus, [](auto& d) { d.framesPerPacket = 0xFFFFFFFF; }), c), 0);
    EXPECT_FALSE(c);
}

TEST(BadFormatQuery, ArgumentsAreChecked) {
    AudioStreamBasicDescription d = kAac;
    uint32_t size = sizeof d;
    EXPECT_EQ(getFormatProperty(kFormatPropertyFormatInfo, 0, nullptr, nullptr, &d), kParamError);
    EXPECT_EQ(getFormatProperty(kFormatPropertyFormatInfo, 0, nullptr, &size, nullptr), kParamError);
    // The description takes 40 bytes, so 39 and 41 miss by one on either side. A larger buffer is
    // refused as well: the size must match exactly.
    for (uint32_t wrong : {0u, 39u, 41u}) {
        size = wrong;
        EXPECT_EQ(getFormatProperty(kFormatPropertyFormatInfo, 0, nullptr, &size, &d), kBadPropertySize);
    }
    // Now the size is right and the content is not, so the refusal has to come from the rate.
    d.sampleRate = 0;
    size = sizeof d;
    EXPECT_NE(getFormatProperty(kFormatPropertyFormatInfo, 0, nullptr, &size, &d), 0);

    const uint32_t format = kFormatAAC;
    // The encoder and decoder lists take a format ID as specifier, which is exactly 4 bytes. The
    // size is set again before the calls because it goes in by pointer, and a changed value would
    // make a later check fail for the wrong reason.
    uint8_t buffer[768];
    size = sizeof buffer;
    EXPECT_EQ(getFormatProperty(kFormatPropertyEncoders, 4, nullptr, &size, buffer), kParamError);
    for (uint32_t wrong : {0u, 3u, 8u}) {
        size = sizeof buffer;
        EXPECT_EQ(getFormatProperty(kFormatPropertyEncoders, wrong, &format, &size, buffer), kBadPropertySize);
    }
    size = 4; // less than one entry
    EXPECT_EQ(getFormatProperty(kFormatPropertyDecoders, 4, &format, &size, buffer), kBadPropertySize);
    size = sizeof buffer;
    EXPECT_EQ(getFormatProperty(kFormatPropertyEncoders, 4, &format, &size, nullptr), kParamError);
    EXPECT_EQ(getFormatProperty(fourCC("what"), 4, &format, &size, buffer), kPropertyNotSupported);
}

// ---- properties ---------------------------------------------------------------------------------

TEST(BadProperty, BitRates) {
    for (const AudioStreamBasicDescription& codec : {kAac, kOpus}) {
        auto enc = make(kHost, codec);
        ASSERT_TRUE(enc);
        uint32_t b = 128000;
        ASSERT_EQ(enc->setProperty(kConverterEncodeBitRate, 4, &b), 0);
        for (uint32_t v : {0u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(enc->setProperty(kConverterEncodeBitRate, 4, &v), kParamError);
        // Eight real bytes, so the claim of 8 stays inside the variable. On a little-endian
        // machine the first four bytes also read as a valid 128000, which leaves the size as the
        // only fault.
        const uint64_t wide = 128000;
        for (uint32_t n : {0u, 2u, 8u}) EXPECT_EQ(enc->setProperty(kConverterEncodeBitRate, n, &wide), kBadPropertySize);
        EXPECT_EQ(enc->setProperty(kConverterEncodeBitRate, 4, nullptr), kParamError);
        uint32_t size = 4;
        ASSERT_EQ(enc->getProperty(kConverterEncodeBitRate, &size, &b), 0);
        EXPECT_EQ(b, 128000u); // refusals left it alone
    }
    auto aac = make(kHost, kAac);
    ASSERT_TRUE(aac);
    uint32_t one = 1;
    EXPECT_EQ(aac->setProperty(kConverterEncodeBitRate, 4, &one), kParamError); // the encoder refuses it
    // A decoder has no encode bit rate, so even a well-formed set or get is answered with "not
    // supported" and not with a complaint about its arguments.
    auto dec = make(kAac, kHost);
    ASSERT_TRUE(dec);
    uint32_t b = 64000, size = 4;
    EXPECT_EQ(dec->setProperty(kConverterEncodeBitRate, 4, &b), kPropertyNotSupported);
    EXPECT_EQ(dec->getProperty(kConverterEncodeBitRate, &size, &b), kPropertyNotSupported);
}

TEST(BadProperty, SizesPointersAndUnknownIds) {
    auto enc = make(kHost, kAac);
    ASSERT_TRUE(enc);
    AudioStreamBasicDescription d;
    uint8_t bytes[64];
    // The size is made anew in each round because the call gets a pointer to it.
    for (uint32_t wrong : {0u, 39u, 41u}) {
        uint32_t size = wrong;
        EXPECT_EQ(enc->getProperty(kConverterCurrentOutputStreamDescription, &size, &d), kBadPropertySize);
    }
    uint32_t size = 3;
    EXPECT_EQ(enc->getProperty(kConverterEncodeBitRate, &size, bytes), kBadPropertySize);
    size = 1; // smaller than the cookie
    EXPECT_EQ(enc->getProperty(kConverterCompressionMagicCookie, &size, bytes), kBadPropertySize);
    // Back to a valid size, so that in the next calls the null pointer or the unknown ID is the
    // only fault.
    size = 4;
    EXPECT_EQ(enc->getProperty(kConverterEncodeBitRate, nullptr, bytes), kParamError);
    EXPECT_EQ(enc->getProperty(kConverterEncodeBitRate, &size, nullptr), kParamError);
    EXPECT_EQ(enc->getProperty(fourCC("what"), &size, bytes), kPropertyNotSupported);
    EXPECT_EQ(enc->setProperty(fourCC("what"), 4, bytes), kPropertyNotSupported);
    EXPECT_EQ(enc->getPropertyInfo(fourCC("what"), &size, nullptr), kPropertyNotSupported);
    // The output description can be read, as the wrong sizes above show by failing on size alone,
    // but it can't be set. The decompression cookie belongs to decoders, so the encoder refuses it
    // too.
    EXPECT_EQ(enc->setProperty(kConverterCurrentOutputStreamDescription, sizeof d, &d), kPropertyNotSupported);
    EXPECT_EQ(enc->setProperty(kConverterDecompressionMagicCookie, 2, bytes), kPropertyNotSupported);

    // A well-sized value that names no known complexity is a parameter error; "not supported" is
    // kept for property IDs.
    const uint32_t badComplexity = fourCC("abcd");
    EXPECT_EQ(enc->setProperty(kConverterSampleRateConverterComplexity, 4, &badComplexity), kParamError);
    // 0xFFFFFFFF also catches a signed comparison, which would see -1 and let it pass an upper
    // limit.
    for (uint32_t q : {128u, 0xFFFFFFFFu}) EXPECT_EQ(enc->setProperty(kConverterSampleRateConverterQuality, 4, &q), kParamError);
    EXPECT_EQ(enc->setProperty(kConverterSampleRateConverterQuality, 2, bytes), kBadPropertySize);
}

// Installs a good cookie first, then offers bad ones, and decodes at the end. Without that last
// step a decoder that dropped its good cookie on a refusal would still pass.
TEST(BadProperty, CookiesTheDecoderCannotUseAreRefusedAndTheOldOneKept) {
    auto enc = make(kHost, kAac);
    auto dec = make(kAac, kHost);
    ASSERT_TRUE(enc && dec);
    uint32_t size = 0;
    // Asks for the size before reading, since the cookie's length is up to the encoder.
    ASSERT_EQ(enc->getPropertyInfo(kConverterCompressionMagicCookie, &size, nullptr), 0);
    std::vector<uint8_t> cookie(size);
    ASSERT_EQ(enc->getProperty(kConverterCompressionMagicCookie, &size, cookie.data()), 0);
    ASSERT_EQ(dec->setProperty(kConverterDecompressionMagicCookie, size, cookie.data()), 0);

    // Two kinds of refusal are told apart. Lengths 0 and 65537 fail on size before the content
    // counts, while 100 bytes of 0xFF and the single byte have an accepted length and fail because
    // no decoder can be set up from them.
    std::vector<uint8_t> garbage(100, 0xFF), huge(65537, 0), one(1, 0x12);
    EXPECT_EQ(dec->setProperty(kConverterDecompressionMagicCookie, uint32_t(garbage.size()), garbage.data()),
              kFormatNotSupported);
    EXPECT_EQ(dec->setProperty(kConverterDecompressionMagicCookie, uint32_t(one.size()), one.data()),
              kFormatNotSupported);
    EXPECT_EQ(dec->setProperty(kConverterDecompressionMagicCookie, uint32_t(huge.size()), huge.data()), kBadPropertySize);
    EXPECT_EQ(dec->setProperty(kConverterDecompressionMagicCookie, 0, garbage.data()), kBadPropertySize);
    EXPECT_EQ(dec->setProperty(kConverterDecompressionMagicCookie, 4, nullptr), kParamError);

    // Still decodes with the good cookie.
    Packets packets;
    ASSERT_EQ(encodeAll(*enc, stereoSine(48000, 9600, 997, 1499, 0.5f), 2, packets), 0);
    std::vector<float> out;
    ASSERT_EQ(decodeAll(*dec, packets, 0, out, 2), 0);
    // A sine of amplitude 0.5 has an RMS of about 0.354. The limit of 0.3 leaves room for coding
    // loss but not for silence.
    EXPECT_GT(rms(out, 2, 0, 4000, 8000), 0.3);

    auto opus = make(kOpus, kHost);
    ASSERT_TRUE(opus);
    EXPECT_EQ(opus->setProperty(kConverterDecompressionMagicCookie, uint32_t(garbage.size()), garbage.data()),
              kFormatNotSupported);
}

// ---- fill arguments ------------------------------------------------------------------------------

OSStatus silence(AudioConverter*, uint32_t* n, AudioBufferList* data, AudioStreamPacketDescription**, void* ctx) {
    auto* buffer = static_cast<std::vector<float>*>(ctx);
    *n = std::min<uint32_t>(*n, uint32_t(buffer->size() / 2));
    data->buffers[0] = AudioBuffer{2, *n * 8, buffer->data()};
    return 0;
}

TEST(BadFill, ArgumentsAreChecked) {
    auto pcm = make(kHost, pcmFormat(44100, 2));
    auto aac = make(kHost, kAac);
    ASSERT_TRUE(pcm && aac);
    std::vector<float> in(1024 * 2, 0.0f);
    std::vector<float> out(256 * 2);
    // Builds a fresh list before a call because fill writes to the one it is given, as the zeroed
    // dataByteSize below shows. 2048 bytes is the true size of out: 256 frames of 8 bytes.
    auto list = [&](uint32_t bytes) { return AudioBufferList{1, {{2, bytes, out.data()}}}; };
    uint32_t n = 256;
    AudioBufferList l = list(2048);
    EXPECT_EQ(pcm->fill(silence, &in, nullptr, &l, nullptr), kParamError);
    EXPECT_EQ(pcm->fill(silence, &in, &n, nullptr, nullptr), kParamError);
    // The count is cleared even when the list is missing, so a caller that ignores the status
    // doesn't take 256 frames as delivered.
    EXPECT_EQ(n, 0u);
    n = 256;
    EXPECT_EQ(pcm->fill(nullptr, &in, &n, &l, nullptr), kParamError);
    n = 0;
    l = list(2048);
    EXPECT_EQ(pcm->fill(silence, &in, &n, &l, nullptr), kParamError);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(l.buffers[0].dataByteSize, 0u);
    // Exactly one buffer is accepted. The list has room for one entry, so a count of 2 must be
    // refused before the second is looked at.
    for (uint32_t buffers : {0u, 2u}) {
        n = 256;
        l = list(2048);
        l.numberBuffers = buffers;
        EXPECT_EQ(pcm->fill(silence, &in, &n, &l, nullptr), kParamError);
    }
    n = 256;
    l = list(2048);
    l.buffers[0].data = nullptr;
    EXPECT_EQ(pcm->fill(silence, &in, &n, &l, nullptr), kParamError);
    // A stereo float frame takes 8 bytes, so 7 can't hold one. This has its own status, unlike the
    // malformed lists above.
    for (uint32_t room : {0u, 7u}) { // less than one frame
        n = 256;
        l = list(room);
        EXPECT_EQ(pcm->fill(silence, &in, &n, &l, nullptr), kInvalidOutputSize);
        EXPECT_EQ(n, 0u);
    }
    // AAC packets differ in length, and without descriptions the caller couldn't find where one
    // ends. PCM output needs none, which is why the calls above can pass null.
    n = 4;
    l = list(2048);
    EXPECT_EQ(aac->fill(silence, &in, &n, &l, nullptr), kRequiresPacketDescriptions);
}

// Encodes the same signal twice: fresh gives the reference, while small first meets a buffer that
// is too short. Its first packet must then come out of the next fill byte for byte, neither lost
// nor encoded again from later samples.
TEST(BadFill, APacketTooBigForTheBufferIsKeptForTheNextFill) {
    auto small = make(kHost, kAac), fresh = make(kHost, kAac);
    ASSERT_TRUE(small && fresh);
    const std::vector<float> in = stereoSine(48000, 9600, 997, 1499, 0.5f);
    Packets whole;
    ASSERT_EQ(encodeAll(*fresh, in, 2, whole), 0);
    ASSERT_GT(whole.descriptions.size(), 3u);

    // The buffer's data pointer isn't const, so the callback reads from a copy that may be handed
    // out as writable.
    std::vector<float> copy = in;
    struct Feed {
        std::vector<float>* in;
        size_t pos;
    } feed{&copy, 0};
    auto input = [](AudioConverter*, uint32_t* n, AudioBufferList* data, AudioStreamPacketDescription**,
                    void* ctx) -> OSStatus {
        auto* f = static_cast<Feed*>(ctx);
        // pos counts frames, while the vector holds two floats per frame. Once the frames run out
        // k is 0, and zero packets with status 0 means the end of the input.
        const uint32_t k = uint32_t(std::min<size_t>(*n, f->in->size() / 2 - f->pos));
        data->buffers[0] = AudioBuffer{2, k * 8, f->in->data() + f->pos * 2};
        f->pos += k;
        *n = k;
        return 0;
    };
    // Four bytes is less than the first packet needs, though there is room for four descriptions,
    // so the bytes are what runs out.
    std::vector<uint8_t> tiny(4);
    AudioStreamPacketDescription d[4];
    AudioBufferList l{1, {{2, uint32_t(tiny.size()), tiny.data()}}};
    uint32_t n = 4;
    EXPECT_EQ(small->fill(input, &feed, &n, &l, d), kInvalidOutputSize);
    EXPECT_EQ(n, 0u);
    Packets rest;
    ASSERT_EQ(encodeAll(*small, {}, 2, rest), 0); // no more input: drains what it holds
    // Nothing was lost: the stream so far is the start of the full stream.
    ASSERT_GT(rest.descriptions.size(), 0u);
    // Only the first packet is compared. The small encoder was given just the input that its one
    // fill pulled, so its later packets may already contain the end of the stream where the
    // reference still has signal.
    EXPECT_EQ(rest.descriptions[0].dataByteSize, whole.descriptions[0].dataByteSize);
    EXPECT_EQ(std::memcmp(rest.bytes.data(), whole.bytes.data(), rest.descriptions[0].dataByteSize), 0);
}

// ---- callbacks that lie ----------------------------------------------------------------------------

enum class Lie { morePackets, fewerBytes, moreBytes, noData, noBuffers, twoBuffers, wrongChannels, hugeCount };

struct LieCase {
    const char* what;
    Lie lie;
};

// Context of lyingPcm. The vector holds exactly the frames on offer, so a converter that believes
// a larger claim reads past its end and AddressSanitizer reports it.
struct Liar {
    Lie lie;
    std::vector<uint8_t> data;
};

// Builds an honest answer first and then spoils one part of it, so that each case tests one check.
OSStatus lyingPcm(AudioConverter*, uint32_t* n, AudioBufferList* list, AudioStreamPacketDescription**, void* ctx) {
    auto* l = static_cast<Liar*>(ctx);
    const uint32_t k = std::min<uint32_t>(*n, uint32_t(l->data.size() / 8));
    list->buffers[0] = AudioBuffer{2, k * 8, l->data.data()};
    *n = k;
    switch (l->lie) {
    // The count stops matching the bytes, whatever was asked for. A request for 100 frames gets
    // 101 with 800 bytes; one for 1000 gets 513 with the 4096 bytes of the 512 frames that exist.
    case Lie::morePackets: *n = k + 1; break;
    // Half a stereo frame goes missing, so the byte count is not even a whole number of frames.
    case Lie::fewerBytes: list->buffers[0].dataByteSize -= 4; break;
    case Lie::moreBytes: list->buffers[0].dataByteSize += 8; break;
    case Lie::noData: list->buffers[0].data = nullptr; break;
    case Lie::noBuffers: list->numberBuffers = 0; break;
    case Lie::twoBuffers: list->numberBuffers = 2; break;
    case Lie::wrongChannels: list->buffers[0].numberChannels = 1; break;
    case Lie::hugeCount: *n = 0xFFFFFFFF; break;
    }
    return 0;
}

class LyingPcmCallback : public testing::TestWithParam<LieCase> {};

TEST_P(LyingPcmCallback, EndsTheFillWithAStatus) {
    // Three targets, so that the check has to hold for encoding to AAC, for a change of rate and
    // for a change of channels at the same rate.
    for (const AudioStreamBasicDescription& to : {kAac, pcmFormat(44100, 2), pcmFormat(48000, 1)}) {
        auto c = make(kHost, to);
        ASSERT_TRUE(c);
        Liar liar{GetParam().lie, std::vector<uint8_t>(512 * 8)};
        std::vector<uint8_t> out(16384);
        AudioStreamPacketDescription d[8];
        AudioBufferList l{1, {{2, uint32_t(out.size()), out.data()}}};
        // The count is in packets of the output format: 8 for AAC, to match the 8 descriptions,
        // and 1024 frames for PCM, where a packet is one frame.
        uint32_t n = to.formatID == kFormatAAC ? 8 : 1024;
        EXPECT_EQ(c->fill(lyingPcm, &liar, &n, &l, d), kInvalidInputSize) << GetParam().what;
        EXPECT_EQ(n, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lies, LyingPcmCallback,
    testing::Values(LieCase{"more packets than asked", Lie::morePackets}, LieCase{"fewer bytes", Lie::fewerBytes},
                    LieCase{"more bytes", Lie::moreBytes}, LieCase{"no data", Lie::noData},
                    LieCase{"no buffers", Lie::noBuffers}, LieCase{"two buffers", Lie::twoBuffers},
                    LieCase{"wrong channels", Lie::wrongChannels}, LieCase{"huge count", Lie::hugeCount}));

enum class PacketLie { noDescriptions, negativeOffset, pastTheEnd, emptyPacket, hugePacket, morePackets, garbage };

// Context of lyingPackets. The descriptions live here and not in the callback because the
// converter reads them through a pointer after the callback has returned.
struct PacketLiar {
    PacketLie lie;
    std::vector<uint8_t> data;
    AudioStreamPacketDescription d[2];
};

OSStatus lyingPackets(AudioConverter*, uint32_t* n, AudioBufferList* list, AudioStreamPacketDescription** descs,
                      void* ctx) {
    auto* l = static_cast<PacketLiar*>(ctx);
    const uint32_t size = uint32_t(l->data.size());
    list->buffers[0].data = l->data.data();
    list->buffers[0].dataByteSize = size;
    // The honest answer is one packet that covers the whole data. The second description is filled
    // in as well, so that in the morePackets case only the count is wrong.
    l->d[0] = l->d[1] = AudioStreamPacketDescription{0, 0, size};
    *n = 1;
    if (descs) *descs = l->d;
    switch (l->lie) {
    case PacketLie::noDescriptions:
        if (descs) *descs = nullptr;
        break;
    case PacketLie::negativeOffset: l->d[0].startOffset = -1; break;
    // The length stays the same, so a packet of 100 bytes now ends at 101, one byte beyond the
    // data.
    case PacketLie::pastTheEnd: l->d[0].startOffset = 1; break;
    case PacketLie::emptyPacket: l->d[0].dataByteSize = 0; break;
    // Offset plus length has to be checked without 32-bit wrap-around, since a small offset added
    // to 0xFFFFFFFF would come out as a small end.
    case PacketLie::hugePacket: l->d[0].dataByteSize = 0xFFFFFFFF; break;
    case PacketLie::morePackets: *n = 2; break;
    // Nothing is spoiled in the answer itself; here the packet's bytes or its length are the
    // fault.
    case PacketLie::garbage: break;
    }
    return 0;
}

// Unlike the PCM lies, these don't share one status, so each case brings its own, together with
// the size of its packet.
struct PacketCase {
    const char* what;
    PacketLie lie;
    uint32_t packetBytes;
    OSStatus status;
};

class LyingPacketCallback : public testing::TestWithParam<PacketCase> {};

TEST_P(LyingPacketCallback, EndsTheFillWithAStatus) {
    const PacketCase& p = GetParam();
    for (const AudioStreamBasicDescription& from : {kAac, kOpus}) {
        auto c = make(from, kHost);
        ASSERT_TRUE(c);
        PacketLiar liar{p.lie, std::vector<uint8_t>(p.packetBytes, 0xFF), {}};
        std::vector<float> out(1024 * 2);
        AudioBufferList l{1, {{2, uint32_t(out.size() * 4), out.data()}}};
        uint32_t n = 1024;
        const OSStatus st = c->fill(lyingPackets, &liar, &n, &l, nullptr);
        EXPECT_EQ(st, p.status) << p.what;
        EXPECT_EQ(n, 0u);
    }
}

// The garbage lie is used twice to separate two stages. 20000 bytes are refused for their length
// as invalid input, while 100 bytes are well described, reach the codec and come back as bad data.
INSTANTIATE_TEST_SUITE_P(
    Lies, LyingPacketCallback,
    testing::Values(PacketCase{"no descriptions", PacketLie::noDescriptions, 100, kInvalidInputSize},
                    PacketCase{"negative offset", PacketLie::negativeOffset, 100, kInvalidInputSize},
                    PacketCase{"past the end", PacketLie::pastTheEnd, 100, kInvalidInputSize},
                    PacketCase{"empty packet", PacketLie::emptyPacket, 100, kInvalidInputSize},
                    PacketCase{"huge packet", PacketLie::hugePacket, 100, kInvalidInputSize},
                    PacketCase{"bigger than any packet", PacketLie::garbage, 20000, kInvalidInputSize},
                    PacketCase{"more packets than asked", PacketLie::morePackets, 100, kInvalidInputSize},
                    PacketCase{"garbage bytes", PacketLie::garbage, 100, kBadData}));

TEST(LyingFixedPackets, ByteCountsMustBeWholePackets) {
    const AudioStreamBasicDescription ima = codecFormat(kFormatIMA4, 48000, 2);
    auto c = make(ima, kHost);
    ASSERT_TRUE(c);
    struct Feed {
        std::vector<uint8_t> bytes = std::vector<uint8_t>(68 * 4, 0);
        uint32_t claim;
    };
    auto input = [](AudioConverter*, uint32_t* n, AudioBufferList* list, AudioStreamPacketDescription**,
                    void* ctx) -> OSStatus {
        auto* f = static_cast<Feed*>(ctx);
        *n = std::min<uint32_t>(*n, 4);
        list->buffers[0].data = f->bytes.data();
        list->buffers[0].dataByteSize = f->claim;
        return 0;
    };
    // A stereo IMA4 packet has 34 bytes per channel, 68 in total. None of 67, 69 and 273 is a
    // multiple of that.
    for (uint32_t claim : {67u, 69u, 68u * 4 + 1}) {
        Feed feed{{}, claim};
        std::vector<float> out(1024 * 2);
        AudioBufferList l{1, {{2, uint32_t(out.size() * 4), out.data()}}};
        uint32_t n = 1024;
        EXPECT_EQ(c->fill(input, &feed, &n, &l, nullptr), kInvalidInputSize) << claim;
        // One converter serves all the claims, so it is reset to keep the state of a failed fill
        // out of the next round.
        ASSERT_EQ(c->reset(), 0);
    }
}

TEST(CallbackStatus, IsPassedBackAsIs) {
    auto c = make(kHost, pcmFormat(44100, 2));
    ASSERT_TRUE(c);
    auto input = [](AudioConverter*, uint32_t* n, AudioBufferList*, AudioStreamPacketDescription**, void*) -> OSStatus {
        *n = 0;
        // An arbitrary number, to show that the caller's own status comes back unchanged and isn't
        // mapped to one of the converter's.
        return -12345;
    };
    std::vector<float> out(256 * 2);
    AudioBufferList l{1, {{2, uint32_t(out.size() * 4), out.data()}}};
    uint32_t n = 256;
    EXPECT_EQ(c->fill(input, nullptr, &n, &l, nullptr), -12345);
    EXPECT_EQ(n, 0u);
}

// The callback calls back into the converter that is calling it, in three ways. These calls are
// recorded in Seen and checked after the outer fill, which must still end normally with the
// callback's own status.
TEST(CallbackStatus, ReenteringTheConverterIsRefused) {
    auto c = make(kHost, pcmFormat(44100, 2));
    ASSERT_TRUE(c);
    struct Seen {
        // Starts at 0, which means success, so the checks at the end also fail if the callback was
        // not run.
        OSStatus fill = 0, reset = 0, property = 0;
    } seen;
    auto input = [](AudioConverter* self, uint32_t* n, AudioBufferList*, AudioStreamPacketDescription**,
                    void* ctx) -> OSStatus {
        auto* s = static_cast<Seen*>(ctx);
        // The inner calls are well formed, with 8 stereo frames in 16 floats and a valid quality,
        // so that only the re-entry can be the reason for refusing them.
        float inner[16];
        AudioBufferList l{1, {{2, sizeof inner, inner}}};
        uint32_t k = 8;
        s->fill = self->fill([](AudioConverter*, uint32_t* m, AudioBufferList*, AudioStreamPacketDescription**,
                                void*) -> OSStatus {
            *m = 0;
            return 0;
        }, nullptr, &k, &l, nullptr);
        s->reset = self->reset();
        const uint32_t q = kConverterQualityLow;
        s->property = self->setProperty(kConverterSampleRateConverterQuality, 4, &q);
        *n = 0;
        return kWaitForPCM;
    };
    std::vector<float> out(256 * 2);
    AudioBufferList l{1, {{2, uint32_t(out.size() * 4), out.data()}}};
    uint32_t n = 256;
    EXPECT_EQ(c->fill(input, &seen, &n, &l, nullptr), kWaitForPCM);
    EXPECT_NE(seen.fill, 0);
    EXPECT_NE(seen.reset, 0);
    EXPECT_NE(seen.property, 0);
}

// Not finite input to the encoders: encoded as silence, the codec keeps working.
TEST(CallbackData, NonFiniteSamplesDoNotSpoilTheCodec) {
    for (const AudioStreamBasicDescription& codec : {kAac, kOpus, codecFormat(kFormatIMA4, 48000, 2),
                                                      codecFormat(kFormatULaw, 8000, 1)}) {
        auto enc = make(kHost, codec);
        auto dec = make(codec, kHost);
        ASSERT_TRUE(enc && dec);
        // The same tone is on both channels so that the mono mu-law case can expect the same
        // amplitude as the stereo codecs.
        std::vector<float> in = stereoSine(48000, 24000, 997, 997, 0.5f);
        // Spoils the first 4800 samples, which is 2400 frames or 50 ms. Every third sample is
        // infinite with alternating sign and the rest are NaN: index 0 is -INFINITY, 1 and 2 are
        // NaN, 3 is +INFINITY.
        for (size_t i = 0; i < 4800; ++i) in[i] = i % 3 ? std::nanf("") : (i % 2 ? INFINITY : -INFINITY);
        Packets packets;
        ASSERT_EQ(encodeAll(*enc, in, 2, packets), 0);
        std::vector<float> out;
        // AAC and Opus hand their setup to the decoder in a cookie. The other two formats are
        // decoded here without one.
        if (codec.formatID == kFormatOpus || codec.formatID == kFormatAAC) {
            uint32_t size = 0;
            ASSERT_EQ(enc->getPropertyInfo(kConverterCompressionMagicCookie, &size, nullptr), 0);
            std::vector<uint8_t> cookie(size);
            ASSERT_EQ(enc->getProperty(kConverterCompressionMagicCookie, &size, cookie.data()), 0);
            ASSERT_EQ(dec->setProperty(kConverterDecompressionMagicCookie, size, cookie.data()), 0);
        }
        ASSERT_EQ(decodeAll(*dec, packets, codec.bytesPerPacket, out, 2), 0);
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        // The window starts at frame 12000, long after the burst ends at 2400, so a codec whose
        // state was poisoned by a NaN would show up here.
        EXPECT_NEAR(toneAmplitude(out, 2, 0, 12000, 20000, 48000, 997), 0.5, 0.05); // the tone after the burst
    }
}

// Not a lie: PCM at an address that is not float-aligned is taken as it is.
TEST(CallbackData, UnalignedPcmIsConvertedLikeAligned) {
    const std::vector<float> in = stereoSine(48000, 4800, 997, 1499, 0.5f);
    // One spare byte, so that the samples can start at offset 1 and miss every float boundary.
    std::vector<uint8_t> shifted(in.size() * 4 + 1);
    std::memcpy(shifted.data() + 1, in.data(), in.size() * 4);
    struct Feed {
        const uint8_t* base;
        size_t frames, pos = 0;
    };
    auto input = [](AudioConverter*, uint32_t* n, AudioBufferList* list, AudioStreamPacketDescription**,
                    void* ctx) -> OSStatus {
        auto* f = static_cast<Feed*>(ctx);
        // At most 333 frames at a time, so the input arrives in pieces that don't line up with the
        // 1000-frame output blocks.
        const uint32_t k = uint32_t(std::min<size_t>({*n, f->frames - f->pos, 333}));
        // base is a byte pointer, so the position is scaled by the 8 bytes of a stereo float
        // frame.
        list->buffers[0] = AudioBuffer{2, k * 8, const_cast<uint8_t*>(f->base + f->pos * 8)};
        f->pos += k;
        *n = k;
        return 0;
    };
    auto a = make(kHost, pcmFormat(44100, 1)), b = make(kHost, pcmFormat(44100, 1));
    ASSERT_TRUE(a && b);
    std::vector<float> expected, got;
    ASSERT_EQ(convertAll(*a, in, 2, expected, 1), 0);
    Feed feed{shifted.data() + 1, 4800};
    std::vector<float> block(1000);
    for (;;) {
        AudioBufferList l{1, {{1, uint32_t(block.size() * 4), block.data()}}};
        uint32_t n = 1000;
        ASSERT_EQ(b->fill(input, &feed, &n, &l, nullptr), 0);
        // Status 0 with no frames means that the input has ended and the converter is drained.
        if (n == 0) break;
        got.insert(got.end(), block.begin(), block.begin() + n);
    }
    // Exact equality: neither the odd address nor the way the input and output are cut into blocks
    // may change a single sample.
    EXPECT_EQ(got, expected);
}

} // namespace
