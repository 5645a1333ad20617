// The quality menus' structure, without showing them: items, submenus, marks, enabled states
// and payloads, as built from the engine state a click stands for, and the JUCE menu made of it.
#include "ui/QualityMenu.h"

#include "audition/Catalogue.h"
#include "audition/QualityState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Kind = TW27VSTMenuNode::Kind;

// Flattens one menu level into strings so that a single comparison checks items, order and
// separator places. It doesn't descend into submenus; callers pass `submenu` for the next level.
std::vector<std::string> titles(const std::vector<TW27VSTMenuNode>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.kind == Kind::separator ? "---" : i.item.title.toStdString());
    return out;
}

// Looks at one level only and returns the first item with this title. The result refers into
// `items`, so the menu must stay alive while it is used.
const TW27VSTMenuNode& find(const std::vector<TW27VSTMenuNode>& items, const std::string& title) {
    for (const auto& i : items)
        if (i.item.title.toStdString() == title) return i;
    // A missing title is recorded as a non-fatal failure, and the caller goes on with an empty
    // default node. That node is static because the function returns a reference.
    ADD_FAILURE() << "no item " << title;
    static const TW27VSTMenuNode none;
    return none;
}

// Builds the state most tests start from: both targets on 1 and `current` and `second` on the
// DAW's row. A linked test must set `second` to the iOS row itself, since `ios` reaches only
// `iosIndex`. Revision 7 and generation 3 are arbitrary but distinct, so they can be recognised in
// the payload the target menu test expects.
TW27VSTMenuRequest request(int rate, int daw = 0, int ios = 0) {
    TW27VSTMenuRequest r;
    r.rate = rate;
    r.revision = 7;
    r.generation = 3;
    r.rowTarget = 1;
    r.applyTarget = 1;
    r.current = daw;
    r.second = daw;
    r.dawIndex = daw;
    r.iosIndex = ios;
    return r;
}

// The order matters in both lists, because the tests slice them and derive rows from them. A
// Linear PCM row is 1 + 5 * rate position + depth position: 48 kHz is position 4 and 24-bit
// position 1, which gives row 22.
const std::vector<std::string> kDepths = {"32-bit float", "24-bit", "16-bit", "12-bit", "8-bit"};
// Highest rate first, so the rates a host can use are a tail of this list. At 48000 the tail
// starts at position 4.
const std::vector<std::string> kRates = {"192 kHz", "176.4 kHz", "96 kHz", "88.2 kHz", "48 kHz", "44.1 kHz", "32 kHz",
                                         "24 kHz",  "22.05 kHz", "16 kHz", "12 kHz",   "11.025 kHz", "8 kHz"};

TEST(QualityValue, FullAndCompactForms) {
    // `index` is a catalogue row, the same number that menu choices carry as their tag. The
    // compact form shortens Linear PCM to rate/depth, with "32f" for float, and for a codec
    // without a bit-rate setting gives the codec's name alone.
    struct Case { int index; const char* full; const char* compact; };
    const Case cases[] = {
        {0, "Same as DAW", "Same as DAW"},
        {22, "48 kHz · 24-bit", "PCM · 48/24"},
        {26, "44.1 kHz · 32-bit float", "PCM · 44.1/32f"},
        {56, "11.025 kHz · 32-bit float", "PCM · 11.025/32f"},
        {43, "22.05 kHz · 16-bit", "PCM · 22.05/16"},
        {6, "176.4 kHz · 32-bit float", "PCM · 176.4/32f"},
        {65, "8 kHz · 8-bit", "PCM · 8/8"},
        {66, "320 kbps", "MP3 · 320 kbps"},
        {98, "24 kbps", "HE-AAC v2 · 24 kbps"},
        {107, "ADPCM", "IMA4"},
        {108, "64 kbps mono", "G.711 μ-law"},
        {110, "8 kHz mono", "iLBC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qualityValueText(c.index, false), c.full) << c.index;
        EXPECT_EQ(qualityValueText(c.index, true), c.compact) << c.index;
    }
    // Row 110 is the last one used above. An index past it, or a negative one, must give an empty
    // text.
    EXPECT_EQ(qualityValueText(111, false), "");
    EXPECT_EQ(qualityValueText(-1, true), "");
}

TEST(QualityMenu, CodecMenuGroupsInCatalogueOrder) {
    // With `false` the builder lists every codec at the top level; with `true` it lists only the
    // settings of the current format.
    const TW27VSTMenu menu = buildFormatMenu(request(48000), false);
    EXPECT_EQ(titles(menu.items),
              (std::vector<std::string>{"Linear PCM", "MP3", "AAC-LC", "Opus", "HE-AAC", "HE-AAC v2", "AAC-LD", "AAC-ELD",
                                        "IMA4", "G.711 μ-law", "G.711 A-law", "iLBC"}));
    const auto& mp3 = find(menu.items, "MP3");
    EXPECT_EQ(mp3.kind, Kind::group);
    EXPECT_EQ(titles(mp3.submenu), (std::vector<std::string>{"320 kbps", "256 kbps", "224 kbps", "192 kbps", "160 kbps",
                                                             "128 kbps", "112 kbps", "96 kbps", "80 kbps", "64 kbps"}));
    // The tag is the catalogue row, and the MP3 rows are consecutive from 66: 224 kbps is third in
    // the submenu, so k = 2 and its tag is 68.
    for (size_t k = 0; k < mp3.submenu.size(); ++k) EXPECT_EQ(mp3.submenu[k].item.tag, int(66 + k));
    // Codecs without a bit-rate setting are single items, named by their codec.
    for (const char* single : {"IMA4", "G.711 μ-law", "G.711 A-law", "iLBC"}) {
        const auto& item = find(menu.items, single);
        EXPECT_EQ(item.kind, Kind::choice) << single;
        EXPECT_TRUE(item.submenu.empty()) << single;
    }
    EXPECT_EQ(find(menu.items, "IMA4").item.tag, 107);
    EXPECT_EQ(find(menu.items, "iLBC").item.tag, 110);
}

// The Linear PCM group offers only rows usable at the host rate: nothing above it, and no
// 32-bit float at the host rate itself (that would repeat "Same as DAW").
TEST(QualityMenu, LinearPcmGroupFollowsTheHostRate) {
    // `firstRate` is the position in `kRates` of the host's own rate, the highest one that may be
    // offered.
    struct Case { int rate; size_t firstRate; };
    const Case cases[] = {{48000, 4}, {44100, 5}, {192000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const TW27VSTMenu menu = buildFormatMenu(request(c.rate), false);
        const auto& pcm = find(menu.items, "Linear PCM");
        // Fatal, because the next lines read the first entry and step one past the start, which an
        // empty submenu doesn't allow.
        ASSERT_FALSE(pcm.submenu.empty());
        EXPECT_EQ(pcm.submenu[0].item.title.toStdString(), "Same as DAW");
        EXPECT_EQ(pcm.submenu[0].kind, Kind::choice);
        EXPECT_EQ(pcm.submenu[0].item.tag, 0);
        std::vector<std::string> expectedRates(kRates.begin() + long(c.firstRate), kRates.end());
        // Entry 0 is "Same as DAW", which is a choice and not a rate, so the comparison starts one
        // later.
        EXPECT_EQ(titles({pcm.submenu.begin() + 1, pcm.submenu.end()}), expectedRates);
        for (size_t k = 1; k < pcm.submenu.size(); ++k) {
            const auto& rateItem = pcm.submenu[k];
            EXPECT_EQ(rateItem.kind, Kind::group);
            // With "Same as DAW" at 0, entry 1 is the host's own rate. Only there does the depth
            // list start at 24-bit instead of 32-bit float.
            const bool atHostRate = k == 1;
            std::vector<std::string> depths(kDepths.begin() + (atHostRate ? 1 : 0), kDepths.end());
            EXPECT_EQ(titles(rateItem.submenu), depths) << rateItem.item.title.toStdString();
            for (const auto& d : rateItem.submenu) {
                // The tag leads back to the catalogue profile, so the title is checked against the
                // row the item would select, not just against the expected list.
                const auto& p = audition::profiles[size_t(d.item.tag)];
                // Entry k stands for rate position firstRate + k - 1. At 44100, k = 2 gives 5 + 2
                // - 1 = 6, which is 32 kHz.
                EXPECT_EQ(kRates[c.firstRate + k - 1], rateItem.item.title.toStdString());
                EXPECT_TRUE(audition::usableAt(d.item.tag, c.rate)) << d.item.tag;
                EXPECT_EQ(d.item.title.toStdString(), p.bits == 32 ? std::string("32-bit float") : std::to_string(p.bits) + "-bit");
            }
        }
    }
}

// Families this platform cannot encode or decode are disabled, and so is a group whose items
// are all disabled; the others stay enabled.
TEST(QualityMenu, UnavailableFamiliesAreDisabledWithTheirGroups) {
    const TW27VSTMenu menu = buildFormatMenu(request(48000), false);
    std::vector<std::string> disabled;
    for (const auto& item : menu.items) {
        // Catches both disabled groups and disabled single items such as iLBC, whose empty submenu
        // makes the inner loop do nothing.
        if (!item.item.enabled) disabled.push_back(item.item.title.toStdString());
        for (const auto& inner : item.submenu) {
            if (inner.kind == Kind::choice) {
                // Each inner choice is compared with the engine's own answer for its row, so menu
                // and engine can't disagree about what is available.
                EXPECT_EQ(inner.item.enabled, ov::QualityState::available(inner.item.tag)) << inner.item.title.toStdString();
            }
        }
    }
    // These names are written out, not asked of the engine, so the list must be kept in step with
    // the families the platform supports.
    EXPECT_EQ(disabled, (std::vector<std::string>{"HE-AAC", "HE-AAC v2", "AAC-LD", "AAC-ELD", "iLBC"}));
    for (const char* off : {"HE-AAC", "AAC-ELD"})
        for (const auto& inner : find(menu.items, off).submenu) EXPECT_FALSE(inner.item.enabled) << off << inner.item.title.toStdString();
}

// For the iOS output the app's availability counts, not this machine's: every item follows
// whether the app is there, and groups are left as they are.
TEST(QualityMenu, IosItemsFollowTheApp) {
    for (bool app : {true, false}) {
        TW27VSTMenuRequest r = request(48000);
        r.applyTarget = 2;
        r.rowTarget = 2;
        r.iosAvailable = app;
        const TW27VSTMenu menu = buildFormatMenu(r, false);
        for (const auto& item : menu.items) {
            if (item.kind == Kind::group) {
                // Unlike in the DAW menu, a group stays enabled here even when all the choices
                // inside it are disabled, so it can still be opened while the app is absent.
                EXPECT_TRUE(item.item.enabled) << item.item.title.toStdString();
                for (const auto& inner : item.submenu) {
                    if (inner.kind == Kind::choice) {
                        EXPECT_EQ(inner.item.enabled, app) << inner.item.title.toStdString();
                    }
                }
            } else {
                EXPECT_EQ(item.item.enabled, app) << item.item.title.toStdString();
            }
        }
    }
}

// DAW on MP3 320, iOS on AAC-LC 256, linked, in the compact layout: what only one output uses
// is marked mixed, at every level.
TEST(QualityMenu, LinkedCompactMarksShowMixedChoices) {
    // Rows 66 and 77 are MP3 320 kbps and AAC-LC 256 kbps. Target 0 means both outputs, as in the
    // "DAW + iOS" item of the target menu.
    TW27VSTMenuRequest r = request(48000, 66, 77);
    r.rowTarget = 0;
    r.applyTarget = 0;
    // `request` put the DAW's row here; the linked case needs the iOS row.
    r.second = 77;
    r.iosAvailable = true;
    const TW27VSTMenu menu = buildFormatMenu(r, false);
    for (const auto& item : menu.items) {
        const int want = item.item.title.toStdString() == "MP3" || item.item.title.toStdString() == "AAC-LC" ? kMarkMixed : kMarkOff;
        EXPECT_EQ(item.item.state, want) << item.item.title.toStdString();
        for (const auto& inner : item.submenu) {
            // Both titles have to match, because the same bit rate appears under several codecs:
            // "256 kbps" is in the MP3 group too and must stay unmarked there.
            const bool used = (item.item.title.toStdString() == "MP3" && inner.item.title.toStdString() == "320 kbps") ||
                              (item.item.title.toStdString() == "AAC-LC" && inner.item.title.toStdString() == "256 kbps");
            EXPECT_EQ(inner.item.state, used ? kMarkMixed : kMarkOff) << item.item.title.toStdString() << " " << inner.item.title.toStdString();
        }
    }
    // Both outputs on the same row: on, everywhere on the way to it.
    r.second = 66;
    // The iOS row is held in both `second` and `iosIndex`, so the two are changed together to keep
    // the request consistent.
    r.iosIndex = 66;
    const TW27VSTMenu same = buildFormatMenu(r, false);
    EXPECT_EQ(find(same.items, "MP3").item.state, kMarkOn);
    EXPECT_EQ(find(find(same.items, "MP3").submenu, "320 kbps").item.state, kMarkOn);
    EXPECT_EQ(find(same.items, "AAC-LC").item.state, kMarkOff);
}

TEST(QualityMenu, RateSubmenusAreMarkedByRate) {
    // The linked compact codec menu, DAW and iOS on two Linear PCM rows: a rate both use is on,
    // a rate only one uses is mixed, and the depths under it are marked by their rows.
    struct Case {
        const char* name;
        int daw, ios;
        std::vector<std::pair<std::string, int>> rates;                           // rate submenu marks
        std::vector<std::tuple<std::string, std::string, int>> depths;            // rate, depth, mark
    };
    // By the row formula, 27 is 44.1 kHz 24-bit, 28 is 44.1 kHz 16-bit and 33 is 32 kHz 16-bit.
    // Rows 27 and 28 share a rate, so 44.1 kHz is on while each depth is only mixed; 27 and 33
    // share neither, so both rates are mixed. Swapping the outputs must not change the marks.
    const Case cases[] = {
        {"one rate, two depths", 27, 28, {{"44.1 kHz", kMarkOn}, {"48 kHz", kMarkOff}, {"32 kHz", kMarkOff}},
         {{"44.1 kHz", "24-bit", kMarkMixed}, {"44.1 kHz", "16-bit", kMarkMixed}, {"44.1 kHz", "12-bit", kMarkOff}}},
        {"two rates", 27, 33, {{"44.1 kHz", kMarkMixed}, {"32 kHz", kMarkMixed}, {"48 kHz", kMarkOff}, {"24 kHz", kMarkOff}},
         {{"44.1 kHz", "24-bit", kMarkMixed}, {"44.1 kHz", "16-bit", kMarkOff}, {"32 kHz", "16-bit", kMarkMixed},
          {"32 kHz", "24-bit", kMarkOff}}},
        {"two rates, the other way round", 33, 27, {{"44.1 kHz", kMarkMixed}, {"32 kHz", kMarkMixed}, {"48 kHz", kMarkOff}},
         {{"44.1 kHz", "24-bit", kMarkMixed}, {"32 kHz", "16-bit", kMarkMixed}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TW27VSTMenuRequest r = request(48000, c.daw, c.ios);
        r.rowTarget = 0;
        r.applyTarget = 0;
        r.second = c.ios;
        r.iosAvailable = true;
        const TW27VSTMenu menu = buildFormatMenu(r, false);
        const auto& pcm = find(menu.items, "Linear PCM");
        EXPECT_EQ(pcm.item.state, kMarkOn); // both outputs on Linear PCM
        // Both outputs use explicit Linear PCM rows, so row 0 is unmarked although its group is
        // on.
        EXPECT_EQ(find(pcm.submenu, "Same as DAW").item.state, kMarkOff);
        for (const auto& [rate, mark] : c.rates) EXPECT_EQ(find(pcm.submenu, rate).item.state, mark) << rate;
        for (const auto& [rate, depth, mark] : c.depths)
            EXPECT_EQ(find(find(pcm.submenu, rate).submenu, depth).item.state, mark) << rate << " " << depth;
    }
}

TEST(QualityMenu, BitrateMenuListsTheCurrentFormatOnly) {
    // Row 69 is the fourth MP3 row, 66 + 3, which is 192 kbps. The bit rates stand at the top
    // level, without a codec group around them.
    const TW27VSTMenu mp3 = buildFormatMenu(request(48000, 69), true);
    EXPECT_EQ(titles(mp3.items), (std::vector<std::string>{"320 kbps", "256 kbps", "224 kbps", "192 kbps", "160 kbps",
                                                           "128 kbps", "112 kbps", "96 kbps", "80 kbps", "64 kbps"}));
    for (const auto& item : mp3.items) EXPECT_EQ(item.item.state, item.item.tag == 69 ? kMarkOn : kMarkOff);

    // Linear PCM has no bit rates, so for row 0 the same menu offers "Same as DAW" and the rate
    // groups.
    const TW27VSTMenu pcm = buildFormatMenu(request(48000, 0), true);
    std::vector<std::string> expected{"Same as DAW"};
    expected.insert(expected.end(), kRates.begin() + 4, kRates.end());
    EXPECT_EQ(titles(pcm.items), expected);
    EXPECT_EQ(pcm.items[0].item.state, kMarkOn);
    // Row 0 belongs to no particular rate, so none of the rate groups may be marked.
    for (size_t k = 1; k < pcm.items.size(); ++k) {
        EXPECT_EQ(pcm.items[k].kind, Kind::group);
        EXPECT_TRUE(pcm.items[k].item.enabled);
        EXPECT_EQ(pcm.items[k].item.state, kMarkOff);
    }
}

TEST(QualityMenu, EveryChoiceCarriesTheFivePayloadNumbers) {
    TW27VSTMenuRequest r = request(44100, 71);
    r.rowTarget = 2;
    r.applyTarget = 2;
    // The largest 16-bit and 32-bit values show that the numbers aren't cut off or turned negative
    // on the way; a signed 32-bit step would make the generation -1. A double holds both exactly.
    r.revision = 0xFFFF;
    r.generation = 0xFFFFFFFFu;
    r.iosAvailable = true;
    const TW27VSTMenu menu = buildFormatMenu(r, false);
    // The result holds pointers to nodes, so `menu` is a named local that outlives it.
    const auto all = flatten(menu);
    ASSERT_FALSE(all.empty());
    size_t rows = 0;
    // `usableAt` adds 0 or 1 per row, and `kLastIndex` is itself a row, hence `<=`. The flat list
    // must have as many choices as there are usable rows.
    for (int i = 0; i <= audition::kLastIndex; ++i) rows += audition::usableAt(i, 44100);
    EXPECT_EQ(all.size(), rows);
    // The payload starts with the apply target and the host rate and ends with the revision and
    // the generation. The chosen row isn't in it; that is the item's tag.
    for (const TW27VSTMenuNode* item : all)
        EXPECT_EQ(item->item.representedObject, (std::vector<double>{2, 44100, 2, 0xFFFF, double(0xFFFFFFFFu)})) << item->item.title.toStdString();
}

TEST(QualityMenu, TargetMenuNamesBothOutputs) {
    for (bool japanese : {false, true}) {
        for (bool app : {false, true}) {
            TW27VSTMenuRequest r = request(48000, 66, 77);
            r.rowTarget = 1;
            r.applyTarget = 1;
            r.iosAvailable = app;
            r.japanese = japanese;
            TW27VSTMenu menu = buildTargetMenu(r);
            // `fromUTF8` is needed for the Japanese title, since JUCE's plain `const char*`
            // constructor expects ASCII. The menu already has items, so a separator comes before
            // this one.
            appendProtectItem(menu, juce::String::fromUTF8(japanese ? "バウンス保護" : "Bounce protection"), "tip", false, false);
            // Without the app, a dash replaces the iOS row's text, even though the request still
            // holds row 77.
            const std::string ios = app ? "AAC-LC · 256 kbps" : "—";
            const std::vector<std::string> want =
                japanese ? std::vector<std::string>{"DAW + iOS（リンク）", "---", "DAW のみ  ·  MP3 · 320 kbps",
                                                    "iOS のみ  ·  " + ios, "---", "バウンス保護"}
                         : std::vector<std::string>{"DAW + iOS (Link)", "---", "DAW only  ·  MP3 · 320 kbps",
                                                    "iOS only  ·  " + ios, "---", "Bounce protection"};
            EXPECT_EQ(titles(menu.items), want);
            // The value an item chooses stands in for the apply target: in its payload, its
            // mark and its enabled rule.
            const int values[] = {0, -1, 1, 2};
            // `k` is a position in the menu; 1 and 4 are separators and are skipped, and the -1 in
            // `values` only fills the place of the first. Position 2 therefore chooses value 1,
            // the DAW, and position 3 value 2, iOS.
            for (int k : {0, 2, 3}) {
                const auto& item = menu.items[size_t(k)];
                // These items choose a target and not a catalogue row, so the tag is -1, which is
                // no valid row.
                EXPECT_EQ(item.item.tag, -1);
                EXPECT_EQ(item.item.representedObject, (std::vector<double>{double(values[k]), 48000, 1, 7, 3}));
                EXPECT_EQ(item.item.state, values[k] == 1 ? kMarkOn : kMarkOff);
                // Only the iOS item depends on the app. The linked item stays enabled without it.
                EXPECT_EQ(item.item.enabled, values[k] == 2 ? app : true);
            }
            EXPECT_EQ(menu.items[5].kind, Kind::protect);
            // The protect item isn't tied to a quality choice and carries no payload, so code
            // handling a click must look at the kind before reading the numbers.
            EXPECT_TRUE(menu.items[5].item.representedObject.empty());
        }
    }
}

TEST(QualityMenu, ProtectItem) {
    struct Case { bool on, offline; };
    // The last case shows that going offline disables the item but keeps its mark.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        TW27VSTMenu menu;
        appendProtectItem(menu, "Bounce protection", "Enable before ...", c.on, c.offline);
        ASSERT_EQ(menu.items.size(), 1u); // no separator in an empty menu
        EXPECT_EQ(menu.items[0].item.state, c.on ? kMarkOn : kMarkOff);
        EXPECT_EQ(menu.items[0].item.enabled, !c.offline);
        EXPECT_EQ(menu.items[0].toolTip, "Enable before ...");
    }
}

// The JUCE menu shown for the data: same items, ids in the order `flatten` gives, ticks for
// "on" and a dash image, not a tick, for "mixed".
TEST(QualityMenu, PopupMenuMirrorsTheData) {
    TW27VSTMenuRequest r = request(48000, 66, 77);
    r.rowTarget = 0;
    r.applyTarget = 0;
    r.second = 77;
    TW27VSTMenu menu = buildFormatMenu(r, false);
    // Added before the popup and the flat list are made, so both include it. It is also the only
    // ticked item here, because the two outputs use different codecs and leave only mixed marks.
    appendProtectItem(menu, "Bounce protection", "", true, false);
    const auto popup = toPopupMenu(menu);
    const auto flat = flatten(menu);

    std::vector<int> ids;
    // A `std::function` lets the lambda call itself for submenus. It returns void, as the fatal
    // assertion inside requires; such a failure leaves only the current call, not the whole test.
    std::function<void(const juce::PopupMenu&, const std::vector<TW27VSTMenuNode>&)> walk =
        [&](const juce::PopupMenu& pm, const std::vector<TW27VSTMenuNode>& items) {
            // The iterator stays on one level by default, so submenus are walked by the recursion
            // below, in step with the matching data nodes.
            juce::PopupMenu::MenuItemIterator it(pm);
            size_t k = 0;
            while (it.next()) {
                ASSERT_LT(k, items.size());
                const auto& want = items[k++];
                const auto& got = it.getItem();
                EXPECT_EQ(got.isSeparator, want.kind == Kind::separator);
                // A separator has no text, state or id worth comparing, but it has already used up
                // its place in `items`.
                if (got.isSeparator) continue;
                EXPECT_EQ(got.text.toStdString(), want.item.title.toStdString());
                EXPECT_EQ(got.isEnabled, want.item.enabled) << want.item.title.toStdString();
                EXPECT_EQ(got.isTicked, want.item.state == kMarkOn) << want.item.title.toStdString();
                EXPECT_EQ(got.image != nullptr, want.item.state == kMarkMixed) << want.item.title.toStdString();
                EXPECT_EQ(got.subMenu != nullptr, want.kind == Kind::group) << want.item.title.toStdString();
                // Only leaves add an id. A group opens its submenu and can't be the chosen result,
                // so it takes no number in the sequence.
                if (got.subMenu) walk(*got.subMenu, want.submenu);
                else ids.push_back(got.itemID);
            }
            // The loop ends when the popup runs out of items, so this is what notices data nodes
            // missing from its end.
            EXPECT_EQ(k, items.size());
        };
    walk(*popup, menu.items);
    ASSERT_EQ(ids.size(), flat.size());
    // Ids start at 1 because JUCE returns 0 when a menu is dismissed without a choice. A result
    // `id` therefore stands for `flat[id - 1]`.
    for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ids[k], int(k + 1));
    EXPECT_EQ(flat.back()->kind, Kind::protect);
}

} // namespace
