// The quality code: read, choose, revisions, failures, availability, and the engine's three
// quality accessors.
#include "audition/Catalogue.h"
#include "audition/QualityState.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ov::QualityState;
namespace qc = ov::qcode;

// The packed code of a fresh state: host rate 48000 (0xBB80) from bit 40, revision 1 from bit 24
// and the linked flag at bit 16. Both indexes and the failed flag, bit 17, are zero.
constexpr uint64_t kInitial = 0x00BB800001010000ull;

// Makes the worker report that the DAW audition of `index` at `rate` failed: the job the
// audio thread gave up on is the current one.
void reportFailure(QualityState& q, int index, uint32_t rate) {
    // A job packs the row into its low 8 bits, the rate from bit 8 and a further number from bit
    // 32. The index must not be 0, because a negated 0 could not be told from no failure.
    const uint64_t job = uint64_t(7) << 32 | uint64_t(rate) << 8 | uint64_t(index);
    // A job counts as failed while the abandoned word equals the current one; prepared() then
    // returns the negated index.
    q.audition.abandoned.store(job);
    q.audition.job.store(job);
    ASSERT_EQ(q.audition.prepared(), -index);
}

// The first row of a family this machine cannot audition, or -1.
int unavailableRow() {
    // Which rows are missing depends on the machine, so the tests that need one look it up here
    // instead of naming a fixed row.
    for (int i = 0; i <= audition::kLastIndex; ++i)
        if (!QualityState::available(i)) return i;
    return -1;
}

TEST(QualityRead, FreshStateAtFortyEightKilohertzIsUnchanged) {
    QualityState q;
    // Reading at the rate already held must not store a new code, or each poll would raise the
    // revision and make the callers' stamps stale.
    EXPECT_EQ(q.read(48000), kInitial);
    EXPECT_EQ(q.code.load(), kInitial);
}

TEST(QualityRead, RateChangeResetsTheSelection) {
    QualityState q;
    ASSERT_TRUE(q.choose(80, ov::DawOnly, 48000, 0));
    const uint64_t c = q.read(44100);
    EXPECT_EQ(qc::hostRate(c), 44100u);
    EXPECT_EQ(qc::dawIndex(c), 0);
    EXPECT_EQ(qc::iosIndex(c), 0);
    EXPECT_TRUE(qc::linked(c));
    EXPECT_FALSE(qc::failed(c));
    // The fresh state has revision 1, the choice makes it 2, and the move to 44100 Hz makes it 3.
    EXPECT_EQ(qc::revision(c), 3);
    EXPECT_EQ(q.code.load(), c);
    EXPECT_EQ(q.read(44100), c); // stable once moved
}

TEST(QualityRead, FreshStateAtFortyFourKilohertz) {
    QualityState q;
    EXPECT_EQ(q.read(44100), qc::make(0, 0, true, false, 2, 44100));
}

TEST(QualityRead, RatesTheFieldCannotHoldDoNotChurn) {
    QualityState q;
    // A negative rate is held as 0. The comparison has to use that held value: comparing the raw
    // -1 with the stored 0 would look like a rate change on each read.
    const uint64_t c = q.read(-1);
    EXPECT_EQ(qc::hostRate(c), 0u);
    EXPECT_EQ(q.read(-1), c);
    EXPECT_EQ(q.read(0), c);
}

TEST(QualityRead, RevisionWrapsToOne) {
    QualityState q;
    // Revision 0 tells choose() to expect nothing in particular, so the counter goes from 0xFFFF
    // to 1 and skips 0.
    q.code.store(qc::make(0, 0, true, false, 0xFFFF, 48000));
    EXPECT_EQ(qc::revision(q.read(44100)), 1);
    // The read above has already moved the code to 44100 Hz and revision 1, so the edge is set up
    // again for choose(), whose stamp 0xFFFF matches it.
    q.code.store(qc::make(0, 0, true, false, 0xFFFF, 48000));
    ASSERT_TRUE(q.choose(28, ov::Linked, 48000, 0xFFFF));
    EXPECT_EQ(qc::revision(q.code.load()), 1);
}

TEST(QualityRead, FailedDawAuditionFoldsBackLinked) {
    QualityState q;
    ASSERT_TRUE(q.choose(28, ov::Linked, 48000, 0));
    reportFailure(q, 28, 48000);
    const uint64_t c = q.read(48000);
    // A linked selection falls back as a whole: both indexes go to 0, the link stays, failed is
    // set and the revision goes from 2 to 3.
    EXPECT_EQ(c, qc::make(0, 0, true, true, 3, 48000));
    EXPECT_EQ(q.read(48000), c); // dawIndex 0 now: nothing more to fold
}

TEST(QualityRead, FailedDawAuditionKeepsTheIosSideWhenNotLinked) {
    QualityState q;
    q.iosCapable.store(true);
    ASSERT_TRUE(q.choose(80, ov::IosOnly, 48000, 0));
    ASSERT_TRUE(q.choose(28, ov::DawOnly, 48000, 0));
    reportFailure(q, 28, 48000);
    // Two choices and the fold take the revision from 1 to 4. Only the DAW index is cleared; row
    // 80 stays for the app, since its audition did not fail.
    EXPECT_EQ(q.read(48000), qc::make(0, 80, false, true, 4, 48000));
}

TEST(QualityRead, FailureOfAnotherIndexIsIgnored) {
    QualityState q;
    ASSERT_TRUE(q.choose(28, ov::Linked, 48000, 0));
    const uint64_t before = q.code.load();
    // prepared() gives -27 while the selection is 28. A late report about an older row must not
    // undo the newer choice.
    reportFailure(q, 27, 48000);
    EXPECT_EQ(q.read(48000), before);
}

TEST(QualityRead, FailedStaysUntilTheNextChoiceOrRateChange) {
    QualityState q;
    ASSERT_TRUE(q.choose(28, ov::Linked, 48000, 0));
    reportFailure(q, 28, 48000);
    ASSERT_TRUE(qc::failed(q.read(48000)));
    EXPECT_TRUE(qc::failed(q.read(48000)));
    // Job 0 takes the failure report away, so the next read shows the effect of the choice alone.
    q.audition.job.store(0);
    ASSERT_TRUE(q.choose(27, ov::Linked, 48000, 0));
    EXPECT_FALSE(qc::failed(q.read(48000)));

    ASSERT_TRUE(q.choose(28, ov::Linked, 48000, 0));
    reportFailure(q, 28, 48000);
    ASSERT_TRUE(qc::failed(q.read(48000)));
    // The failed job is still the current one here, but the rate change has put the DAW index at
    // 0, so there is nothing left to fold and failed stays clear.
    EXPECT_FALSE(qc::failed(q.read(96000)));
}

struct Choice {
    int index;
    int target;
    int rate;
    bool accepted;
};

class QualityChoose : public testing::TestWithParam<Choice> {};

TEST_P(QualityChoose, AcceptsOnlyUsableRowsAndKnownTargets) {
    const Choice& c = GetParam();
    QualityState q;
    // The rate move is made first, because it takes a revision step of its own. The choice then
    // has to add exactly one step to the code saved below.
    q.read(c.rate);
    const uint64_t before = q.code.load();
    EXPECT_EQ(q.choose(c.index, c.target, c.rate, 0), c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(q.code.load(), before);
    } else {
        const uint64_t now = q.code.load();
        EXPECT_EQ(qc::dawIndex(now), c.target == ov::IosOnly ? 0 : c.index);
        EXPECT_EQ(qc::revision(now), qc::nextRevision(qc::revision(before)));
    }
}

// Row 16 is refused at 48000 Hz and accepted at 96000 Hz: a row above the host rate is not usable.
// Indexes 111 and -1 lie outside the catalogue, and targets 3 and -1 are not known ones.
INSTANTIATE_TEST_SUITE_P(Rows, QualityChoose,
                         testing::Values(Choice{28, ov::Linked, 48000, true},   // 44.1 kHz 16-bit
                                         Choice{16, ov::Linked, 48000, false},  // 88.2 kHz row
                                         Choice{16, ov::DawOnly, 48000, false},
                                         Choice{21, ov::Linked, 48000, false},  // 48 kHz float
                                         Choice{22, ov::Linked, 48000, true},   // 48 kHz 24-bit
                                         Choice{16, ov::Linked, 96000, true},
                                         Choice{0, ov::DawOnly, 48000, true},
                                         Choice{66, ov::Linked, 44100, true},
                                         Choice{111, ov::Linked, 48000, false},
                                         Choice{-1, ov::Linked, 48000, false},
                                         Choice{28, 3, 48000, false},
                                         Choice{28, -1, 48000, false}));

TEST(QualityChoose, DawOnlyKeepsIosAndLinkedSetsBoth) {
    QualityState q;
    ASSERT_TRUE(q.choose(28, ov::Linked, 48000, 0));
    // Changing one side alone breaks the link and leaves the other side at 28; the linked choice
    // further down overwrites both sides and restores the link.
    ASSERT_TRUE(q.choose(80, ov::DawOnly, 48000, 0));
    uint64_t c = q.code.load();
    EXPECT_EQ(qc::dawIndex(c), 80);
    EXPECT_EQ(qc::iosIndex(c), 28);
    EXPECT_FALSE(qc::linked(c));
    ASSERT_TRUE(q.choose(66, ov::Linked, 48000, 0));
    c = q.code.load();
    EXPECT_EQ(qc::dawIndex(c), 66);
    EXPECT_EQ(qc::iosIndex(c), 66);
    EXPECT_TRUE(qc::linked(c));
}

TEST(QualityChoose, IosOnlyNeedsACapableAppWhateverTheRow) {
    QualityState q;
    // Row 0 is in the list too: without a capable app even going back to no codec is refused on
    // the iOS side. The refusals must not touch the code, revision included.
    for (int index : {0, 28, 80, 91})
        EXPECT_FALSE(q.choose(index, ov::IosOnly, 48000, 0)) << index;
    EXPECT_EQ(q.code.load(), kInitial);
    q.iosCapable.store(true);
    ASSERT_TRUE(q.choose(28, ov::IosOnly, 48000, 0));
    const uint64_t c = q.code.load();
    EXPECT_EQ(qc::dawIndex(c), 0);
    EXPECT_EQ(qc::iosIndex(c), 28);
    EXPECT_FALSE(qc::linked(c));
}

TEST(QualityChoose, UnavailableFamiliesOnlyForTheApp) {
    const int row = unavailableRow();
    if (row < 0) GTEST_SKIP() << "every family is available here";
    QualityState q;
    EXPECT_FALSE(q.choose(row, ov::Linked, 48000, 0));
    EXPECT_FALSE(q.choose(row, ov::DawOnly, 48000, 0));
    q.iosCapable.store(true);
    EXPECT_TRUE(q.choose(row, ov::IosOnly, 48000, 0)); // the app auditions it, not this machine
}

TEST(QualityChoose, RevisionMustMatchWhenGiven) {
    QualityState q;
    ASSERT_TRUE(q.choose(28, ov::Linked, 48000, 1));
    const uint64_t c = q.code.load();
    ASSERT_EQ(qc::revision(c), 2);
    EXPECT_FALSE(q.choose(27, ov::Linked, 48000, 1)); // one behind
    // The low 16 bits of 0x10002 are 2, the current revision, so a comparison that cut the
    // argument to 16 bits would wrongly accept it.
    EXPECT_FALSE(q.choose(27, ov::Linked, 48000, 0x10002)); // not a revision at all
    EXPECT_EQ(q.code.load(), c);
    EXPECT_TRUE(q.choose(27, ov::Linked, 48000, 2));
}

TEST(QualityChoose, AStampFromBeforeARateChangeIsRefused) {
    QualityState q;
    const unsigned stamp = qc::revision(q.read(48000));
    // choose() first moves the code to the given rate, which takes the revision from 1 to 2, and
    // only then compares the stamp. The new rate therefore stays stored although the choice itself
    // is refused.
    EXPECT_FALSE(q.choose(28, ov::Linked, 44100, stamp)); // the move to 44.1 kHz advanced it
    EXPECT_EQ(qc::hostRate(q.code.load()), 44100u);
    EXPECT_TRUE(q.choose(28, ov::Linked, 48000, 0));      // revision 0: no expectation
    EXPECT_EQ(qc::hostRate(q.code.load()), 48000u);
}

TEST(QualityChoose, ClearsFailed) {
    QualityState q;
    // Starting from a failed code at revision 5 shows that a choice clears the flag in the same
    // single step, to 6, that stores the new row.
    q.code.store(qc::make(0, 0, true, true, 5, 48000));
    ASSERT_TRUE(q.choose(28, ov::DawOnly, 48000, 5));
    EXPECT_EQ(q.code.load(), qc::make(28, 0, false, false, 6, 48000));
}

TEST(QualityIosFailure, LinkedResetsBothSides) {
    QualityState q;
    ASSERT_TRUE(q.choose(80, ov::Linked, 48000, 0));
    const uint64_t from = q.code.load();
    // The returned code is the one now stored, so the caller learns the result without a second
    // read.
    EXPECT_EQ(q.iosFailed(from, 48000), qc::make(0, 0, true, true, 3, 48000));
    EXPECT_EQ(q.code.load(), qc::make(0, 0, true, true, 3, 48000));
}

TEST(QualityIosFailure, UnlinkedKeepsTheDawSide) {
    QualityState q;
    q.iosCapable.store(true);
    ASSERT_TRUE(q.choose(28, ov::DawOnly, 48000, 0));
    ASSERT_TRUE(q.choose(80, ov::IosOnly, 48000, 0));
    const uint64_t from = q.code.load();
    // Here the iOS index falls back to 0 and row 28 stays on the DAW side, the mirror image of a
    // failed DAW audition.
    EXPECT_EQ(q.iosFailed(from, 48000), qc::make(28, 0, false, true, 4, 48000));
}

TEST(QualityIosFailure, AStaleCodeChangesNothing) {
    QualityState q;
    ASSERT_TRUE(q.choose(80, ov::Linked, 48000, 0));
    const uint64_t reported = q.code.load();
    // This raises the revision from 2 to 3, so the reported code no longer equals the stored one.
    // The failure is then dropped and the caller gets the current code back.
    ASSERT_TRUE(q.choose(81, ov::Linked, 48000, 0)); // a newer choice came first
    const uint64_t now = q.code.load();
    EXPECT_EQ(q.iosFailed(reported, 48000), now);
    EXPECT_EQ(q.code.load(), now);
}

TEST(QualityIosFailure, RevisionWrapsAndRateIsTheOneGiven) {
    const uint64_t from = qc::make(5, 80, false, false, 0xFFFF, 48000);
    // iosFailure() only computes the next code and needs no object. The code is not linked, so DAW
    // row 5 survives; the revision wraps from 0xFFFF to 1 and 96000 replaces the old rate.
    EXPECT_EQ(QualityState::iosFailure(from, 96000), qc::make(5, 0, false, true, 1, 96000));
}

TEST(QualityAvailable, EdgesAndFamilies) {
    EXPECT_TRUE(QualityState::available(0));
    EXPECT_FALSE(QualityState::available(111));
    EXPECT_FALSE(QualityState::available(-1));
    const uint32_t mask = QualityState::unavailable();
    EXPECT_EQ(mask & 3u, 0u); // Linear PCM and MP3 are never probed away
    // Availability is decided per codec family, so each row has to agree with its family's bit in
    // the mask.
    for (int i = 0; i <= audition::kLastIndex; ++i)
        EXPECT_EQ(QualityState::available(i), (mask & audition::familyBit(i)) == 0) << "row " << i;
}

// ---- engine accessors ------------------------------------------------------------------------

std::unique_ptr<ov::Engine> engine() { return std::make_unique<ov::Engine>(); }

TEST(EngineQuality, SetQualityIosOnlyNeedsAppConnectionAndLink) {
    auto e = engine();
    // The app's capability, the connection and the link flag are added one at a time, so each
    // refusal is down to the condition still missing.
    EXPECT_FALSE(e->setQuality(28, ov::IosOnly, 0));
    e->quality.iosCapable.store(true);
    EXPECT_FALSE(e->setQuality(28, ov::IosOnly, 0)); // not connected
    e->connected.store(true);
    e->setFlag(e->linkFlag, false);
    EXPECT_FALSE(e->setQuality(28, ov::IosOnly, 0)); // link off
    EXPECT_TRUE(e->setQuality(28, ov::DawOnly, 0));  // the DAW side does not need the link
    e->setFlag(e->linkFlag, true);
    EXPECT_TRUE(e->setQuality(28, ov::IosOnly, 0));
    EXPECT_EQ(qc::iosIndex(e->quality.code.load()), 28);
}

TEST(EngineQuality, SetQualityPassesTheRevisionThrough) {
    auto e = engine();
    // A fresh engine is at revision 1, so a stamp of 9 is refused and 1 is accepted, which moves
    // it to 2.
    EXPECT_FALSE(e->setQuality(28, ov::Linked, 9));
    EXPECT_TRUE(e->setQuality(28, ov::Linked, 1));
    EXPECT_EQ(qc::revision(e->quality.code.load()), 2);
}

TEST(EngineQuality, QualityRevisionFollowsTheRateWhenNotProtected) {
    auto e = engine();
    e->sampleRate.store(96000);
    // Asking for the revision also brings the code up to the engine's sample rate, so the caller
    // gets a stamp that is valid at 96000 Hz.
    EXPECT_EQ(e->qualityRevision(), 2);
    EXPECT_EQ(qc::hostRate(e->quality.code.load()), 96000u);
}

TEST(EngineQuality, SyncedNeedsTheDawAuditionReady) {
    auto e = engine();
    e->quality.iosCapable.store(true);
    e->connected.store(true);
    ASSERT_TRUE(e->quality.choose(23, ov::Linked, 48000, 0)); // 48 kHz 16-bit: no worker needed
    // Storing the current code as confirmed settles the app's side, which leaves the DAW audition
    // as the only thing still missing.
    e->quality.confirmed.store(e->quality.code.load());
    EXPECT_FALSE(e->qualitySynced()); // no job for it yet
    const uint64_t job = uint64_t(1) << 32 | uint64_t(48000) << 8 | 23;
    e->quality.audition.job.store(job);
    ASSERT_EQ(e->quality.audition.prepared(), 23);
    EXPECT_TRUE(e->qualitySynced());
    e->setFlag(e->bypassFlag, true);
    EXPECT_FALSE(e->qualitySynced());
    e->setFlag(e->bypassFlag, false);
    // The confirmed code is set to the same new value, so a mismatch cannot explain the result:
    // the failed flag alone must prevent synced.
    e->quality.code.store(e->quality.code.load() | (uint64_t(1) << 17)); // failed
    e->quality.confirmed.store(e->quality.code.load());
    EXPECT_FALSE(e->qualitySynced());
}

} // namespace
