// The update display's and the About panel's texts and rules, without a display: the update
// link, the delay hint, the release page, the version line and the status line
// for every state of the check record.

#include "info/InfoText.h"

#include <gtest/gtest.h>

namespace {

namespace info = ov::info;
using ov::platform::PrefDictionary;
using ov::platform::PrefValue;
using Kind = info::AboutStatus::Kind;

// Without a version the title is empty in place of a link with a gap in it. The arrow is part of
// the text in both languages.
TEST(UpdateDisplayText, TheLinkAndTheHintFollowTheVersionAndTheLanguage) {
    EXPECT_EQ(info::updateTitle(std::string("2.1.0"), false), "Update 2.1.0 ↗");
    EXPECT_EQ(info::updateTitle(std::string("2.1.0"), true), "更新あり 2.1.0 ↗");
    EXPECT_EQ(info::updateTitle(std::nullopt, false), "");
    EXPECT_EQ(info::updateToolTip(false), "View the release on the official website");
    EXPECT_EQ(info::updateToolTip(true), "公式サイトで更新内容を確認");

    // Both width and wording depend on the first flag, and the language changes only the wording.
    // With the flag set the hint is the short text at width 192; without it, the full sentence at
    // 326.
    struct Hint {
        bool shown, japanese;
        int width;
        const char* text;
    } hints[] = {
        {true, false, 192, "Measured delay (0–250 ms)"},
        {true, true, 192, "実測した時間差（0〜250 ms）"},
        {false, false, 326, "Enter the measured time difference (0–250 ms)"},
        {false, true, 326, "実測した時間差を入力（0〜250 ms）"},
    };
    for (const Hint& h : hints) {
        const auto d = info::delayHint(h.shown, h.japanese);
        EXPECT_EQ(d.width, h.width);
        EXPECT_EQ(d.text, h.text);
    }

}

TEST(UpdateDisplayText, TheReleasePageIsResolvedAgainstTheBaseURL) {
    struct Case {
        const char* base;
        bool japanese;
        const char* url;
    } cases[] = {
        {"https://tidewell.example/download/", false, "https://tidewell.example/download/en/#release"},
        {"https://tidewell.example/download/", true, "https://tidewell.example/download/#release"},
        {"https://tidewell.example/", false, "https://tidewell.example/en/#release"},
        {"https://tidewell.example/", true, "https://tidewell.example/#release"},
        // A query stays with a fragment but not with a new path; an old fragment goes.
        {"https://tidewell.example/d/?from=app/", true, "https://tidewell.example/d/?from=app/#release"},
        {"https://tidewell.example/d/?from=app/", false, "https://tidewell.example/d/en/#release"},
        {"https://tidewell.example/d/#top", true, "https://tidewell.example/d/#release"},
        {"https://127.0.0.1:4443/download/", false, "https://127.0.0.1:4443/download/en/#release"},
        {"https://tidewell.example", false, "https://tidewell.example/en/#release"},
        {"tidewell.example/download/", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(info::releasePageURL(c.base, c.japanese), c.url);
    }
}

// A missing key and an empty one differ: a missing key shows as a dash, an empty string is printed
// as it is and leaves "Version  (Build )". The shortening compares the whole string, so "2.0.0"
// becomes "2.0", but "2.0.1" and "2.0.0 " with its trailing space stay unchanged.
TEST(AboutText, TheVersionLineShowsTheBundleKeys) {
    struct Case {
        std::optional<std::string> shortVersion, build;
        bool japanese;
        const char* line;
    } cases[] = {
        {std::nullopt, std::nullopt, false, "Version — (Build —)"},
        {std::nullopt, std::nullopt, true, "バージョン —（ビルド —）"},
        {"2.0.0", "27", false, "Version 2.0 (Build 27)"},
        {"2.0.0", "27", true, "バージョン 2.0（ビルド 27）"},
        {"2.0.1", "28", false, "Version 2.0.1 (Build 28)"},
        {"2.0", std::nullopt, false, "Version 2.0 (Build —)"},
        {"2.0.0 ", "27", false, "Version 2.0.0  (Build 27)"}, // only exactly 2.0.0 is shortened
        {"", "", false, "Version  (Build )"},
    };
    for (const Case& c : cases) EXPECT_EQ(info::versionLine(c.shortVersion, c.build, c.japanese), c.line);
    EXPECT_EQ(info::developerLine(false), "Developer   Orvane");
    // The Japanese line is separated by one ideographic space, U+3000, where the English one has
    // three ordinary spaces.
    EXPECT_EQ(info::developerLine(true), "開発元\u3000Orvane");
    EXPECT_EQ(info::updatesCheckBoxTitle(true), "アップデートを自動で確認");
    EXPECT_EQ(info::updatesCheckBoxToolTip(false),
              "Checks the official website when the editor opens. No automatic installation.");
}

// Names the dictionary type, so that a braced list of pairs can stand in a table column that is an
// optional dictionary.
PrefDictionary rec(std::initializer_list<std::pair<const std::string, PrefValue>> items) { return PrefDictionary(items); }

// The rows fix an order of precedence. With the check off nothing is shown, even if a version is
// known. With it on, a known version gives the button, even beside a record that says ok. After
// that a true "ok" beats a pending "request", a request alone reads as checking, and a missing or
// failed record reads as unable to check.
TEST(AboutText, TheStatusLineFollowsTheCheckRecord) {
    // These two values are the same in every record here, so the rows differ only in the switch,
    // the version, "ok", "request" and the record's own "version".
    const PrefValue t = PrefValue::real(8e8), b27 = PrefValue::integer(27);
    // The type of "ok" matters as well as its value: integer 1 is not accepted as true and reads
    // as a failed check.
    struct Case {
        const char* what;
        bool on;
        std::optional<std::string> version;
        std::optional<PrefDictionary> record;
        Kind kind;
        const char* english;
        const char* japanese;
    } cases[] = {
        {"check off", false, std::nullopt, rec({{"installed", b27}, {"time", t}, {"ok", PrefValue::boolean(true)}}), Kind::none, "", ""},
        {"check off with a version", false, std::string("2.1.0"), std::nullopt, Kind::none, "", ""},
        {"no record", true, std::nullopt, std::nullopt, Kind::label, "Unable to check right now", "現在確認できません"},
        {"in flight", true, std::nullopt, rec({{"installed", b27}, {"time", t}, {"request", PrefValue::string("A")}}),
         Kind::label, "Checking…", "確認中…"},
        {"ok", true, std::nullopt, rec({{"installed", b27}, {"time", t}, {"ok", PrefValue::boolean(true)}}), Kind::label,
         "Up to date", "最新版を使用中です"},
        {"failed", true, std::nullopt, rec({{"installed", b27}, {"time", t}, {"ok", PrefValue::boolean(false)}}),
         Kind::label, "Unable to check right now", "現在確認できません"},
        {"ok that is not a boolean", true, std::nullopt,
         rec({{"installed", b27}, {"time", t}, {"ok", PrefValue::integer(1)}}), Kind::label, "Unable to check right now",
         "現在確認できません"},
        {"ok wins over a request", true, std::nullopt,
         rec({{"installed", b27}, {"time", t}, {"ok", PrefValue::boolean(true)}, {"request", PrefValue::string("A")}}),
         Kind::label, "Up to date", "最新版を使用中です"},
        {"newer release", true, std::string("2.1.0"),
         rec({{"installed", b27}, {"time", t}, {"ok", PrefValue::boolean(true)}, {"version", PrefValue::string("2.1.0")}}),
         Kind::updateButton, "Update 2.1.0 ↗", "更新あり 2.1.0 ↗"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool ja : {false, true}) {
            // The title is built by the caller and passed in. Without a version it is an empty
            // string, and in the newer release row it comes back unchanged as the button's text.
            const auto s = info::aboutStatus(c.on, c.version, info::updateTitle(c.version, ja), c.record, ja);
            // The language may change the text but not the kind, so both passes expect the same
            // one.
            EXPECT_EQ(s.kind, c.kind);
            EXPECT_EQ(s.text, ja ? c.japanese : c.english);
        }
    }
}

} // namespace
