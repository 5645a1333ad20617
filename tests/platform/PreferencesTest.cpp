/*
 * Tests the preferences store against real property list files in a scratch home. A Preferences
 * object writes each change through to the file but sees the changes of others only after
 * synchronize, so the tests write with one object and read back with a second one. Many tests put
 * a file, link or other obstacle in place by hand first, then check both what the calls return and
 * what is left on disk. The main rule under test is that a write must not lose data: unreadable,
 * read-only or linked files are kept, copied or written in place.
 */
#include "platform/Preferences.h"
#include "platform/ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>
#include <sys/stat.h>

namespace {

using ov::platform::PrefDictionary;
using ov::platform::Preferences;
using ov::platform::PrefValue;

// Reads the bytes unchanged, so results can be compared exactly. A file that cannot be opened
// gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Puts bytes in place without going through Preferences, replacing what was there. The stream is a
// temporary, so the file is flushed and closed before the next statement runs.
void writeRaw(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class PreferencesTest : public ::testing::Test {
protected:
    testing_support::ScratchHome home;
    // The path the default domain should use. Tests work on this path directly, and one of them
    // compares it with filePath().
    std::string file() const { return home.config + "/" + ov::platform::kPreferencesDomain + ".plist"; }
};

TEST_F(PreferencesTest, EveryValueTypeSurvivesTheFile) {
    // The values are picked to strain the encoding: XML special characters and non-ASCII text, a
    // real with six decimals, a false boolean, and a dictionary inside a dictionary.
    PrefDictionary record{{"installed", PrefValue::integer(27)},
                          {"time", PrefValue::real(797123456.123456)},
                          {"request", PrefValue::string("4F1C-<&>\"'-日本")},
                          {"ok", PrefValue::boolean(false)},
                          {"nested", PrefValue::dictionary({{"x", PrefValue::integer(-5)}})}};
    {
        // The writer is gone before the reader exists, so the values can only have come through
        // the file.
        Preferences writer;
        ASSERT_TRUE(writer.setValue("CompactEditor", PrefValue::boolean(true)));
        ASSERT_TRUE(writer.setValue("DisplayLanguage", PrefValue::string("ja")));
        // Too large for 32 bits, so a narrowed integer would show.
        ASSERT_TRUE(writer.setValue("Negative", PrefValue::integer(-9000000000LL)));
        ASSERT_TRUE(writer.setValue("MacVersionCheck", PrefValue::dictionary(record)));
    }
    Preferences reader;
    ASSERT_TRUE(reader.synchronize());
    EXPECT_EQ(reader.copyValue("CompactEditor"), PrefValue::boolean(true));
    EXPECT_EQ(reader.copyValue("DisplayLanguage"), PrefValue::string("ja"));
    EXPECT_EQ(reader.copyValue("Negative"), PrefValue::integer(-9000000000LL));
    EXPECT_EQ(reader.copyValue("MacVersionCheck"), PrefValue::dictionary(record));
    EXPECT_FALSE(reader.copyValue("Missing").has_value());
    // Numbers of both kinds read as numbers; booleans and strings do not.
    EXPECT_EQ(PrefValue::integer(27).asNumber(), 27.0);
    EXPECT_FALSE(PrefValue::boolean(true).asNumber().has_value());
    EXPECT_FALSE(PrefValue::string("27").asNumber().has_value());
}

TEST_F(PreferencesTest, OthersWritesAreSeenOnlyAfterSynchronising) {
    // The two objects have only the file in common, as two processes would.
    Preferences a, b;
    ASSERT_TRUE(a.setValue("DisplayLanguage", PrefValue::string("en")));
    ASSERT_TRUE(b.synchronize());
    ASSERT_EQ(b.copyValue("DisplayLanguage"), PrefValue::string("en"));
    ASSERT_TRUE(a.setValue("DisplayLanguage", PrefValue::string("ja")));
    EXPECT_EQ(a.copyValue("DisplayLanguage"), PrefValue::string("ja")); // own write at once
    EXPECT_EQ(b.copyValue("DisplayLanguage"), PrefValue::string("en")); // not yet synchronised
    ASSERT_TRUE(b.synchronize());
    EXPECT_EQ(b.copyValue("DisplayLanguage"), PrefValue::string("ja"));

    // A removal reaches the file at once, as a set does, and the other object again needs to
    // synchronise to see it.
    ASSERT_TRUE(b.removeValue("DisplayLanguage"));
    ASSERT_TRUE(a.synchronize());
    EXPECT_FALSE(a.copyValue("DisplayLanguage").has_value());
    EXPECT_TRUE(a.removeValue("NeverSet")); // removing an absent key is not an error
}

TEST_F(PreferencesTest, AWriteKeepsOtherKeysAndValuesOfOtherTypes) {
    // A file written elsewhere, with types this layer does not model.
    writeRaw(file(), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>Recent</key><array><string>a</string><integer>1</integer></array>
<key>Blob</key><data>AAEC</data>
<key>DisplayLanguage</key><string>ja</string>
</dict></plist>)");
    Preferences p;
    ASSERT_TRUE(p.synchronize());
    ASSERT_TRUE(p.copyValue("Recent").has_value());
    EXPECT_EQ(p.copyValue("Recent")->type(), PrefValue::Type::Other);
    // Setting one key rewrites the file, so the array and the data block have to be carried over
    // although they read as Other.
    ASSERT_TRUE(p.setValue("CompactEditor", PrefValue::boolean(false)));

    std::string text = readAll(file());
    // Only the key and the tag are looked for, which leaves the layout of the rewritten XML free.
    EXPECT_NE(text.find("<key>Recent</key>"), std::string::npos);
    EXPECT_NE(text.find("<data>"), std::string::npos);
    Preferences q;
    ASSERT_TRUE(q.synchronize());
    EXPECT_EQ(q.copyValue("DisplayLanguage"), PrefValue::string("ja"));
    EXPECT_EQ(q.copyValue("CompactEditor"), PrefValue::boolean(false));
}

TEST_F(PreferencesTest, DamagedOrForeignFilesReadAsNoValuesAndAreReplacedWithACopyKept) {
    // Well-formed XML whose only trouble is its depth. A parser that recursed once per level could
    // exhaust the stack here.
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    for (int i = 0; i < 100000; ++i) deep += "</array>";
    deep += "</dict></plist>";
    // A valid file from which several damaged cases are made. It is read intact at the end of the
    // test, which shows that the damage and not the base text causes the failures.
    const std::string dict = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>DisplayLanguage</key>"
                             "<string>ja</string></dict></plist>";
    // Each case either fails to parse, has no dictionary at its root or is too big. The last one
    // is the valid dictionary followed by 5 << 20 = 5242880 spaces, so only its size is wrong.
    // Lengths are passed explicitly where the bytes might hold a zero.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"text", "DisplayLanguage=ja\n"},
        {"truncated", dict.substr(0, dict.size() / 2)},
        {"array at the root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>ja</string></array></plist>"},
        {"string at the root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>ja</string></plist>"},
        {"binary property list", std::string("bplist00\xd1\x01\x02", 11)},
        {"zero byte inside", dict.substr(0, 40) + std::string(1, '\0') + dict.substr(40)},
        {"nested 100000 deep", deep},
        {"larger than any preferences file", dict + std::string(5u << 20, ' ')},
    };
    const std::string copy = file() + ".corrupt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeRaw(file(), c.bytes);
        Preferences p;
        EXPECT_FALSE(p.synchronize());
        EXPECT_FALSE(p.copyValue("DisplayLanguage").has_value());
        EXPECT_FALSE(p.copyValue("k").has_value());
        // Capturing starts after synchronize, so the text compared below is what the write alone
        // printed.
        testing::internal::CaptureStderr();
        const bool written = p.setValue("CompactEditor", PrefValue::boolean(true));
        // Fetched before the assertion, so a failed write does not leave stderr captured.
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(written);
        // A second object reads the replacement from disk: it holds the new key and nothing
        // salvaged from the old bytes.
        Preferences q;
        ASSERT_TRUE(q.synchronize());
        EXPECT_EQ(q.copyValue("CompactEditor"), PrefValue::boolean(true));
        EXPECT_FALSE(q.copyValue("DisplayLanguage").has_value());

        // What the file held is kept beside it (one copy: each case's replaces the last one's),
        // and one line says where; an empty file holds nothing to keep.
        if (c.bytes.empty()) {
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(readAll(copy), c.bytes);
        EXPECT_EQ(said, "Tidewell: " + file() + " is not a readable property list; replaced, the old file kept as " +
                            copy + "\n");
        // Only the file, its copy and its lock may be in the folder. A leftover temporary file or
        // a second copy would fail here.
        for (const auto& e : std::filesystem::directory_iterator(home.config)) {
            std::string name = e.path().filename().string();
            EXPECT_TRUE(e.path() == file() || e.path() == copy || e.path() == file() + ".lock") << name;
        }
    }
    // Where no copy can be kept, the file is not replaced.
    std::filesystem::remove(copy);
    // A directory at the copy's path gets in the way of the copy. The write must then fail and
    // leave the damaged bytes as they were.
    std::filesystem::create_directory(copy);
    writeRaw(file(), "DisplayLanguage=ja\n");
    {
        Preferences p;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(p.setValue("CompactEditor", PrefValue::boolean(true)));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("no copy could be kept"), std::string::npos);
        EXPECT_EQ(readAll(file()), "DisplayLanguage=ja\n");
        std::filesystem::remove(copy);
    }
    // The same dictionary, intact, is read.
    writeRaw(file(), dict);
    Preferences p;
    EXPECT_TRUE(p.synchronize());
    EXPECT_EQ(p.copyValue("DisplayLanguage"), PrefValue::string("ja"));
}

TEST_F(PreferencesTest, AFileThatCannotBeReadIsLeftAloneNotReplaced) {
    // Not damage but a read that failed: replacing the file would lose every value it holds.
    // (Permission errors cannot be shown here, since the tests may run as root.)
    struct Case {
        // make puts the obstacle at the given path, and stillThere tells whether it is unchanged
        // after the failed calls. The lambdas capture nothing, which lets them convert to plain
        // function pointers.
        const char* what;
        void (*make)(const std::string& path);
        bool (*stillThere)(const std::string& path);
    } cases[] = {
        {"a FIFO, which must not block the reader",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         [](const std::string& path) { return std::filesystem::is_fifo(path); }},
        {"a symbolic link that loops",
         [](const std::string& path) { std::filesystem::create_symlink(std::filesystem::path(path).filename(), path); },
         [](const std::string& path) { return std::filesystem::is_symlink(path); }},
        {"two symbolic links that lead to each other",
         [](const std::string& path) {
             // The two links name each other by full path, so following them never reaches a file.
             std::filesystem::create_symlink(path + ".other", path);
             std::filesystem::create_symlink(path, path + ".other");
         },
         [](const std::string& path) {
             return std::filesystem::read_symlink(path) == path + ".other" &&
                    std::filesystem::read_symlink(path + ".other") == path;
         }},
        {"a chain of 41 links, more than are followed",
         [](const std::string& path) {
             std::filesystem::path dir = std::filesystem::path(path).parent_path() / "chain";
             std::filesystem::create_directories(dir);
             // The chain ends in an empty regular file. Were it reachable, it would count as
             // damaged but replaceable, so a refused write shows that the link limit was applied.
             writeRaw((dir / "41").string(), "");
             for (int i = 40; i >= 1; --i)
                 std::filesystem::create_symlink(std::to_string(i + 1), dir / std::to_string(i));
             // This link is the 41st: the loop made 40, named 1 to 40, each pointing to the next
             // number, with 41 being the file itself.
             std::filesystem::create_symlink("chain/1", path);
         },
         [](const std::string& path) {
             // The size is still 0 only if nothing was written through the chain.
             const std::filesystem::path end = std::filesystem::path(path).parent_path() / "chain" / "41";
             return std::filesystem::is_symlink(path) && std::filesystem::file_size(end) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's FIFO or link without following it.
        std::filesystem::remove(file());
        std::filesystem::create_directories(home.config);
        c.make(file());
        Preferences p;
        // Must return false without waiting. Opening a FIFO for reading normally blocks until a
        // writer appears.
        EXPECT_FALSE(p.synchronize());
        EXPECT_FALSE(p.copyValue("CheckForUpdates").has_value());
        // Both kinds of change are refused, even the removal of a key that is not known to exist:
        // without a successful read, no complete file can be written back.
        EXPECT_FALSE(p.setValue("CompactEditor", PrefValue::boolean(true)));
        EXPECT_FALSE(p.removeValue("CheckForUpdates"));
        EXPECT_TRUE(c.stillThere(file()));
    }
}

// Key and text go in unescaped, so callers must pass text without XML special characters.
std::string dictionaryWith(const char* key, const char* text) {
    return std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>") + key + "</key><string>" + text +
           "</string></dict></plist>";
}

// Follows links, so it gives the mode of the file at the end. The result is 0 when stat fails,
// which none of the modes expected by the tests equals.
mode_t modeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The entries of a folder, by name.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST_F(PreferencesTest, AFileReachedThroughLinksIsWrittenInItsPlaceAndTheLinksStay) {
    // A dotfiles folder holds the real file; the configuration folder links to it.
    const std::string dotfiles = home.root + "/dotfiles";
    const std::string target = dotfiles + "/tidewell.plist";
    struct Case {
        const char* what;
        // Links are listed from the configuration file onwards. A relative target is resolved from
        // the folder that holds the link, so "tidewell.plist" inside dotfiles means the file
        // beside it.
        std::vector<std::pair<std::string, std::string>> links; // link path, what it holds
    } cases[] = {
        {"no link: the file itself", {}},
        {"an absolute link", {{file(), target}}},
        {"a relative link", {{file(), "../dotfiles/tidewell.plist"}}},
        {"a link to a link", {{file(), dotfiles + "/current.plist"}, {dotfiles + "/current.plist", "tidewell.plist"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty folders, so links and files of the case before cannot affect
        // the folder listings.
        std::filesystem::remove_all(home.config);
        std::filesystem::remove_all(dotfiles);
        std::filesystem::create_directories(home.config);
        const std::string real = c.links.empty() ? file() : target;
        writeRaw(real, dictionaryWith("DisplayLanguage", "ja"));
        // Differs from the 0600 that a newly created file gets, so the later check shows that the
        // old mode was carried over.
        std::filesystem::permissions(real, std::filesystem::perms(0644));
        for (const auto& [link, to] : c.links) std::filesystem::create_symlink(to, link);

        Preferences p;
        // Repeated writes show that the links survive more than the first one. The last value
        // stored is 2, which the second reader expects.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.setValue("Count", PrefValue::integer(i)));
        ASSERT_TRUE(p.removeValue("Missing"));

        for (const auto& [link, to] : c.links) {
            ASSERT_TRUE(std::filesystem::is_symlink(link)) << link;
            EXPECT_EQ(std::filesystem::read_symlink(link), to);
        }
        // symlink_status does not follow links, so the path must itself be a regular file and not
        // a link to one.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(real)));
        EXPECT_EQ(modeOf(real), 0644u);
        std::string text = readAll(real);
        EXPECT_NE(text.find("<key>DisplayLanguage</key>"), std::string::npos);
        EXPECT_NE(text.find("<key>Count</key>"), std::string::npos);
        Preferences q;
        ASSERT_TRUE(q.synchronize());
        EXPECT_EQ(q.copyValue("DisplayLanguage"), PrefValue::string("ja"));
        EXPECT_EQ(q.copyValue("Count"), PrefValue::integer(2));
        // No temporary file is left in either folder.
        EXPECT_EQ(entries(home.config), (std::set<std::string>{"com.ov.tidewell.plist", "com.ov.tidewell.plist.lock"}));
        if (!c.links.empty()) {
            EXPECT_EQ(entries(dotfiles).count("tidewell.plist"), 1u);
            // With one link, dotfiles holds just the real file, so 1 entry. With a link to a link
            // it also holds current.plist, so 2. The size therefore equals the number of links in
            // both cases.
            EXPECT_EQ(entries(dotfiles).size(), c.links.size());
        }
    }
}

TEST_F(PreferencesTest, ALinkToNothingCreatesTheFileItNames) {
    const std::string dotfiles = home.root + "/dotfiles";
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directories(home.config);
    std::filesystem::create_symlink(dotfiles + "/tidewell.plist", file());
    Preferences p;
    // A missing file counts as an empty set of preferences, not as a failed read, even when a link
    // leads to it.
    EXPECT_TRUE(p.synchronize()); // nothing stored yet
    ASSERT_TRUE(p.setValue("CompactEditor", PrefValue::boolean(true)));
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    // A file created through the link is private, like one created directly.
    EXPECT_EQ(modeOf(dotfiles + "/tidewell.plist"), 0600u);
    Preferences q;
    ASSERT_TRUE(q.synchronize());
    EXPECT_EQ(q.copyValue("CompactEditor"), PrefValue::boolean(true));

    // A link into a folder that does not exist: the write is refused and nothing is made.
    std::filesystem::remove(file());
    std::filesystem::create_symlink(home.root + "/nowhere/tidewell.plist", file());
    Preferences r;
    EXPECT_FALSE(r.setValue("CompactEditor", PrefValue::boolean(true)));
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    // The store does not create folders on behalf of a link's target.
    EXPECT_FALSE(std::filesystem::exists(home.root + "/nowhere"));
}

TEST_F(PreferencesTest, AReadOnlyFileIsNotReplaced) {
    const std::string dotfiles = home.root + "/dotfiles";
    // Also serves as the marker for the readable cases: the checks at the end of the loop compare
    // each case's bytes with it.
    const std::string good = dictionaryWith("DisplayLanguage", "ja");
    struct Case {
        const char* what;
        std::string bytes;
        bool link; // the configuration folder links to the file
        mode_t mode;
    } cases[] = {
        {"mode 444", good, false, 0444},
        {"mode 400", good, false, 0400},
        {"the target of a link, mode 444", good, true, 0444},
        {"damaged, mode 444 (no copy kept either)", "DisplayLanguage=ja\n", false, 0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.config);
        std::filesystem::remove_all(dotfiles);
        std::filesystem::create_directories(home.config);
        const std::string real = c.link ? dotfiles + "/tidewell.plist" : file();
        writeRaw(real, c.bytes);
        // The mode is set after the bytes are written, since a file without write permission could
        // not be filled by an ordinary user.
        std::filesystem::permissions(real, std::filesystem::perms(c.mode));
        if (c.link) std::filesystem::create_symlink(real, file());
        // Keeps the inode number. A file replaced by a rename gets another one even if its bytes
        // and mode are the same.
        struct stat before{};
        ASSERT_EQ(::stat(real.c_str(), &before), 0);

        Preferences p;
        // A file's own mode does not prevent a rename over it, because that depends on the
        // folder's permissions. The refusal therefore needs a look at the mode itself.
        EXPECT_FALSE(p.setValue("CompactEditor", PrefValue::boolean(true)));
        EXPECT_FALSE(p.removeValue("DisplayLanguage"));
        struct stat after{};
        ASSERT_EQ(::stat(real.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(modeOf(real), c.mode);
        EXPECT_EQ(readAll(real), c.bytes);
        // A copy is only made as part of a replacement, so a refused write leaves none, not even
        // for the damaged case.
        EXPECT_FALSE(std::filesystem::exists(real + ".corrupt"));
        if (c.link) {
            EXPECT_TRUE(std::filesystem::is_symlink(file()));
        }
        // It is still read.
        Preferences q;
        // True for the three intact cases and false for the damaged one, whose key is then absent
        // as well.
        EXPECT_EQ(q.synchronize(), c.bytes == good);
        EXPECT_EQ(q.copyValue("DisplayLanguage").has_value(), c.bytes == good);
    }
}

TEST_F(PreferencesTest, TheFileIsPrivateAndNoTemporaryFileIsLeft) {
    Preferences p;
    // Several writes in a row, so a temporary file left by any one of them would show in the
    // listing.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(p.setValue("n", PrefValue::integer(i)));
    struct stat st{};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(p.filePath(), file());
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.config)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "com.ov.tidewell.plist" || name == "com.ov.tidewell.plist.lock") << name;
        ++entries;
    }
    // Exactly the preferences file and its lock. The count proves that both exist, which the name
    // check alone does not.
    EXPECT_EQ(entries, 2);
}

TEST_F(PreferencesTest, ValuesAFileCannotHoldAreRefused) {
    Preferences p;
    EXPECT_FALSE(p.setValue("k", PrefValue()));                               // no type
    // The length 3 is given explicitly, since a string built from the bare literal would stop at
    // the NUL.
    EXPECT_FALSE(p.setValue("k", PrefValue::string(std::string("a\0b", 3)))); // NUL in text
    EXPECT_FALSE(p.setValue(std::string_view("a\0b", 3), PrefValue::integer(1)));
    // The same 5 << 20 bytes that make a file too large to be read, so a write cannot produce a
    // file that later reads refuse.
    EXPECT_FALSE(p.setValue("k", PrefValue::string(std::string(5u << 20, 'x')))); // file too large
    // A refused value is not kept in memory either, and no file is created for it.
    EXPECT_FALSE(p.copyValue("k").has_value());
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(PreferencesTest, DomainNamesThatWouldLeaveTheDirectoryAreRefused) {
    // Empty, climbing to the parent, containing a slash, starting with a dot, and containing a
    // space.
    for (const char* domain : {"", "../escape", "a/b", ".hidden", "x y"}) {
        SCOPED_TRACE(domain);
        Preferences p(domain);
        // An empty path marks an object with an unusable domain. It can still be constructed and
        // called, but its writes and synchronisation fail.
        EXPECT_TRUE(p.filePath().empty());
        EXPECT_FALSE(p.setValue("k", PrefValue::integer(1)));
        EXPECT_FALSE(p.synchronize());
    }
    EXPECT_FALSE(std::filesystem::exists(home.root + "/escape.plist"));
    // Dots inside a name are fine, and each accepted domain has a file of its own.
    Preferences other("com.example.other");
    ASSERT_TRUE(other.setValue("k", PrefValue::integer(1)));
    EXPECT_TRUE(std::filesystem::exists(home.config + "/com.example.other.plist"));
}

TEST_F(PreferencesTest, WithoutAnAbsoluteConfigHomeTheHomeConfigFolderIsUsed) {
    const char* oldHome = std::getenv("HOME");
    // Copied before HOME is changed, because setenv may invalidate the pointer that getenv
    // returned.
    std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", home.root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    {
        // Constructed after the environment is set. The relative XDG_CONFIG_HOME is ignored and
        // not resolved against the working directory.
        Preferences p;
        EXPECT_EQ(p.filePath(), home.root + "/.config/com.ov.tidewell.plist");
        EXPECT_TRUE(p.setValue("k", PrefValue::integer(1)));
    }
    EXPECT_TRUE(std::filesystem::exists(home.root + "/.config/com.ov.tidewell.plist"));
    // The old pointer is only compared with null here, to tell an unset HOME from an empty one.
    // The value restored comes from the copy.
    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
