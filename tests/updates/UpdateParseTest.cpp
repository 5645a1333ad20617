/*
 * Feeds hand-written HTML to parseUpdate and compares the version, build and two flags it returns
 * with what each row expects. Whole pages go through runTable, where a page yields either its
 * single best download link or kNone. The last two tests call number, triplet and href directly;
 * these take a string_view by reference, move it past what they matched and leave it alone when
 * they fail. Results are judged against the running release 2.0.0 build 27, so "newer" begins at
 * 2.0.0-28. The tests share only constants and helpers and can run in any order.
 */
#include "updates/UpdateParse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ov::parseUpdate;
namespace updates = ov::updates;

// The quote can be chosen because the parser accepts both kinds. The class attribute in front
// makes it step over another attribute before it reaches href.
std::string link(const std::string& href, char quote = '"') {
    return "<a class=\"dl\" href=" + std::string(1, quote) + href + std::string(1, quote) + ">Download</a>\n";
}
std::string pkg(const std::string& versionAndBuild) { return "/downloads/Tidewell-Mac-Plugins-" + versionAndBuild + ".pkg"; }

struct Expect {
    std::string version;
    int32_t build;
    // ok means that a valid link was found, newer that it is ahead of the running build. An old
    // release such as 1.9.9-99 sets only the first.
    bool ok, newer;
};
// A page without a valid link must leave no trace of a rejected one: empty version, build 0 and
// both flags false.
const Expect kNone{"", 0, false, false};

struct PageCase {
    const char* what;
    // A std::string and not a C string, because one page contains a zero byte that would otherwise
    // end it early.
    std::string page;
    Expect expect;
};

void runTable(const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ov::UpdateParse r = parseUpdate(c.page);
        EXPECT_EQ(r.version, c.expect.version);
        EXPECT_EQ(r.build, c.expect.build);
        EXPECT_EQ(r.ok, c.expect.ok);
        EXPECT_EQ(r.newer, c.expect.newer);
    }
}

TEST(UpdateParse, ChoosesTheBestValidLink) {
    const std::string base(updates::kWebsiteURL);
    // Links are ranked by major, minor and patch as numbers, and by build only when all three are
    // equal. So 10.0.0-1 beats 9.9.9-999, where a comparison as text would put "9" first, and
    // 2.1.0-31 beats 2.0.9-50 despite its lower build.
    runTable({
        {"newer release beside an older build", link(pkg("2.1.0-30")) + link(pkg("2.0.0-28"), '\''), {"2.1.0", 30, true, true}},
        {"order does not matter", link(pkg("2.0.0-28"), '\'') + link(pkg("2.1.0-30")), {"2.1.0", 30, true, true}},
        {"only the running build", link(pkg("2.0.0-27")), {"2.0.0", 27, true, false}},
        {"a later build of the running version", link(pkg("2.0.0-28")), {"2.0.0", 28, true, true}},
        {"an older release", link(pkg("1.9.9-99")), {"1.9.9", 99, true, false}},
        {"numbers compare as numbers", link(pkg("9.9.9-999")) + link(pkg("10.0.0-1")), {"10.0.0", 1, true, true}},
        {"minor before patch", link(pkg("2.0.9-50")) + link(pkg("2.1.0-31")), {"2.1.0", 31, true, true}},
        {"equal triple: greater build", link(pkg("2.1.0-31")) + link(pkg("2.1.0-30")), {"2.1.0", 31, true, true}},
        {"six-digit numbers", link(pkg("999999.0.0-999999")), {"999999.0.0", 999999, true, true}},
        {"absolute link under the base URL", link(base + "downloads/Tidewell-Mac-Plugins-2.2.0-40.pkg"), {"2.2.0", 40, true, true}},
        {"attributes before href, spaces around =", "<a title='x' download  href = \"" + pkg("2.1.0-30") + "\" >", {"2.1.0", 30, true, true}},
        {"tab after <a", "<a\thref=\"" + pkg("2.1.0-30") + "\">", {"2.1.0", 30, true, true}},
        {"line feed after <a", "<a\nhref=\"" + pkg("2.1.0-30") + "\">", {"2.1.0", 30, true, true}},
        {"a quoted value may hold the other quote", "<a title=\"it's\" href='" + pkg("2.1.0-30") + "'>", {"2.1.0", 30, true, true}},
        {"self-closing form", "<a href=\"" + pkg("2.1.0-30") + "\"/>", {"2.1.0", 30, true, true}},
    });
}

TEST(UpdateParse, IgnoresLinksThatAreNotExactlyADownload) {
    // The tag is cut at the first > even inside quotes: title="a>b" leaves only title="a, whose
    // quote never closes, so the href behind it is not reached. Likewise a first href that is no
    // download is final, and a good second one in the same tag is not tried.
    runTable({
        {"upper-case tag", "<A href=\"" + pkg("2.1.0-30") + "\">", kNone},
        {"upper-case attribute", "<a HREF=\"" + pkg("2.1.0-30") + "\">", kNone},
        {"unquoted value", "<a href=" + pkg("2.1.0-30") + ">", kNone},
        {"relative without leading /", link("downloads/Tidewell-Mac-Plugins-2.1.0-30.pkg"), kNone},
        {"another host", link("https://evil.example/downloads/Tidewell-Mac-Plugins-2.1.0-30.pkg"), kNone},
        {"protocol-relative host", link("//evil.example/downloads/Tidewell-Mac-Plugins-2.1.0-30.pkg"), kNone},
        {"query after .pkg", link(pkg("2.1.0-30") + "?x=1"), kNone},
        {"fragment after .pkg", link(pkg("2.1.0-30") + "#top"), kNone},
        {"leading zero in build", link(pkg("2.1.0-030")), kNone},
        {"leading zero in version", link(pkg("02.1.0-30")), kNone},
        {"major version 0", link(pkg("0.9.0-30")), kNone},
        {"build 0", link(pkg("2.1.0-0")), kNone},
        {"seven-digit build", link(pkg("2.1.0-1234567")), kNone},
        {"two-part version", link(pkg("2.1-30")), kNone},
        {"four-part version", link(pkg("2.1.0.1-30")), kNone},
        {"upper-case extension", link("/downloads/Tidewell-Mac-Plugins-2.1.0-30.PKG"), kNone},
        {"another product", link("/downloads/Tidewell-Win-Plugins-2.1.0-30.pkg"), kNone},
        {"entities are not decoded", link("/downloads/Tidewell-Mac-Plugins-2.1.0-30&#46;pkg"), kNone},
        {"value is not trimmed", link(" " + pkg("2.1.0-30")), kNone},
        {"no whitespace after <a", "<ahref=\"" + pkg("2.1.0-30") + "\">", kNone},
        {"vertical tab is not whitespace", "<a\vhref=\"" + pkg("2.1.0-30") + "\">", kNone},
        {"another tag name", "<abbr href=\"" + pkg("2.1.0-30") + "\">", kNone},
        {"first href wins", "<a href=\"/about\" href=\"" + pkg("2.1.0-30") + "\">", kNone},
        {"an unquoted value before ends the search", "<a rel=x href=\"" + pkg("2.1.0-30") + "\">", kNone},
        {"an empty name ends the search", "<a =\"x\" href=\"" + pkg("2.1.0-30") + "\">", kNone},
        {"missing closing quote", "<a href=\"" + pkg("2.1.0-30") + ">", kNone},
        {"href inside another attribute's value", "<a title='href=\"" + pkg("2.1.0-30") + "\"'>", kNone},
        {"the tag ends at the first >", "<a title=\"a>b\" href=\"" + pkg("2.1.0-30") + "\">", kNone},
    });
}

TEST(UpdateParse, SkipsCommentsScriptsAndStylesAndStopsAtAnUnterminatedOne) {
    const std::string good = link(pkg("2.1.0-30"));
    // This release would win over the other if the parser saw it. A result of 2.1.0 therefore
    // proves that the part holding it was skipped.
    const std::string better = link(pkg("2.2.0-40"));
    const Expect found{"2.1.0", 30, true, true};
    // The end of a comment is searched for only after its four opening characters. Otherwise the
    // text <!--> would close itself and the 2.2.0 link behind it would count. A script ends only
    // at the lower-case </script>, so in the row with </SCRIPT> the good link is still inside the
    // script and nothing is found. When an end is missing, parsing stops but keeps the best link
    // so far.
    runTable({
        {"link in a comment", "<!-- " + better + " -->" + good, found},
        {"comment opener is not its own end", "<!-->" + better + "-->" + good, found},
        {"link in a script", "<script type=\"text/javascript\">var s = '" + better + "';</script>" + good, found},
        {"a tag named scripts is skipped the same way", "<scripts>" + better + "</script>" + good, found},
        {"link in a style", "<style>a::after { content: '" + better + "'; }</style>" + good, found},
        {"script end must be exact lower case", "<script>" + better + "</SCRIPT>" + good + "</script>", kNone},
        {"unterminated comment keeps what came before", good + "<!-- " + better, found},
        {"unterminated script", good + "<script>" + better, found},
        {"unterminated style", good + "<style>" + better, found},
        {"unterminated tag", good + "<a href=\"" + pkg("2.2.0-40") + "\"", found},
        {"links after a closed comment count", "<!-- x -->" + better, {"2.2.0", 40, true, true}},
        {"upper-case comment-like tags are plain tags", "<SCRIPT>" + better + "</SCRIPT>", {"2.2.0", 40, true, true}},
    });
}

TEST(UpdateParse, RefusesEmptyOversizedAndBinaryPages) {
    const std::string good = link(pkg("2.1.0-30"));
    // The padding brings the page to exactly the limit, and the assertion below ties that limit to
    // 524288 bytes. One more space makes the whole page invalid, although its link lies at the
    // very start.
    std::string exact = good + std::string(updates::kMaxPageBytes - good.size(), ' ');
    ASSERT_EQ(exact.size(), 524288u);
    runTable({
        {"empty page", "", kNone},
        {"exactly 512 KiB", exact, {"2.1.0", 30, true, true}},
        {"one byte more", exact + " ", kNone},
        {"a zero byte anywhere", good + std::string(1, '\0'), kNone},
        {"text without tags", "downloads/Tidewell-Mac-Plugins-2.1.0-30.pkg", kNone},
    });
}

TEST(UpdateParse, NumbersAndTriples) {
    struct NumberCase {
        const char* text;
        bool ok;
        int32_t value;
        const char* rest;
    } numbers[] = {
        {"0", true, 0, ""},       {"0.", true, 0, "."},      {"7-", true, 7, "-"},
        {"999999", true, 999999, ""}, {"12a", true, 12, "a"}, {"1234567", false, 0, "1234567"},
        {"030", false, 0, "030"}, {"00", false, 0, "00"},     {"", false, 0, ""},
        {"x1", false, 0, "x1"},   {"-1", false, 0, "-1"},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.text);
        std::string_view v = c.text;
        // Starting at 42 shows that number also writes on failure: the refused rows expect 0, not
        // the old value.
        int32_t out = 42;
        EXPECT_EQ(updates::number(v, out), c.ok);
        EXPECT_EQ(out, c.value);
        // On success the view begins after the digits, so "12a" leaves "a". On failure it is
        // unchanged: "1234567" is refused as a whole and not cut after six digits.
        EXPECT_EQ(v, c.rest);
    }
    struct TripletCase {
        const char* text;
        bool ok;
        std::array<int32_t, 3> value;
        const char* rest;
    } triples[] = {
        {"2.1.0-30", true, {2, 1, 0}, "-30"}, {"2.1.0.5", true, {2, 1, 0}, ".5"}, {"2.1", false, {9, 9, 9}, "2.1"},
        {"2..1", false, {9, 9, 9}, "2..1"},  {"2.01.0", false, {9, 9, 9}, "2.01.0"}, {"a.b.c", false, {9, 9, 9}, "a.b.c"},
    };
    for (const auto& c : triples) {
        SCOPED_TRACE(c.text);
        std::string_view v = c.text;
        // Unlike number, triplet leaves its output alone on failure, so the nines must survive.
        // The view is restored too: "2.1" comes back whole although its first numbers could be
        // read.
        std::array<int32_t, 3> out{9, 9, 9};
        EXPECT_EQ(updates::triplet(v, out), c.ok);
        EXPECT_EQ(out, c.value);
        EXPECT_EQ(v, c.rest);
    }
}

TEST(UpdateParse, HrefAttribute) {
    struct HrefCase {
        const char* tag; // the tag text after "<a"
        const char* value;
        // The rest is what tells an empty href from a missing one, since both give an empty value:
        // href="" is used up, while href=/x leaves the tag as it was.
        const char* rest; // what is left after a found value; the whole tag when none
    } cases[] = {
        {" href=\"/x\" title=\"t\"", "/x", " title=\"t\""},
        {" href='/x'", "/x", ""},
        {" href\t=\n'/x'", "/x", ""},
        {" hidden href=\"/x\"", "/x", ""},
        {" data-href=\"/y\" href=\"/x\"", "/x", ""},
        {" href=\"\"", "", ""},
        {" href=\"a b &amp; c\"", "a b &amp; c", ""},
        {" href=/x", "", " href=/x"},
        {" href=\"/x", "", " href=\"/x"},
        {" HREF=\"/x\"", "", " HREF=\"/x\""},
        {" = href=\"/x\"", "", " = href=\"/x\""},
        {" title=\"t\"", "", " title=\"t\""},
        {"", "", ""},
    };
    // Attribute names are compared whole, so data-href is passed over and the real href after it
    // is found. An attribute without a value, such as hidden, does not stop the search either.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        std::string_view v = c.tag;
        EXPECT_EQ(updates::href(v), c.value);
        EXPECT_EQ(v, c.rest);
    }
    // The result points into the tag itself, never past it.
    const std::string tag = " href=\"/downloads/x\"";
    // The call moves v forward, so the bounds are measured against the string itself. The value is
    // a view without a copy and is valid only as long as that string lives.
    std::string_view v = tag;
    std::string_view value = updates::href(v);
    EXPECT_GE(value.data(), tag.data());
    EXPECT_LE(value.data() + value.size(), tag.data() + tag.size());
}

} // namespace
