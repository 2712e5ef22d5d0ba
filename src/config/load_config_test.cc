/*
 * Pins down how configuration text becomes a Config, and the exact wording, line and column of the
 * errors when it does not. Most tests are tables: each row's text goes through decode or errorOf,
 * and the decoded value or the whole message is compared, with "OK" standing for text that
 * decodes. The DecodeConfig tests use the decoder alone, so their snippets may leave out required
 * settings; the LoadConfig tests and the end of the UTF-8 test cover real files, where errors gain
 * the file name and required fields are checked. Expected line numbers count from the first line
 * of the assembled text, so adding a line to a shared prefix shifts every expectation built on it.
 */
#include "config/load_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "support/decode_text.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

using testing::decode;
using testing::errorOf;

// The odd values are deliberate: truth values as yes, Off and a quoted "ON", a number where a user
// name is text, a bracket inside a field name, a null field, a flow mapping beside block ones, and
// door entries that are null, empty or blank. Tidying them up would remove what the next test
// checks.
const char* kValid = R"(database:
  connectionstring: "Driver=FreeTDS;Server=db;UID=u;PWD=secret"
query:
  gobackdays: 7
  requireddays: 3
  showDoors: true
  showAvgFirstSeen: yes
  showLastSeen: Off
  firstSeenGlobal: "ON"
doors:
  - Main Entrance
  - ~
  - ""
  -
  - Staff Gate
smtp:
  smtphost: mail.example.com
  smtpport: 587
  smtpuser: 12345
  smtppass: p
  sendfrom: a@example.com
  sendto: "b@example.com; c@example.com"
carrierfields:
  lastname: true
  Ab]c: true
  unit: ~
entrancefields: {location: true}
report:
  customername: ACME
)";

TEST(DecodeConfig, ReadsEveryKindOfField) {
  Result<Config> r = decode(kValid);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  const Config& c = r.value();
  EXPECT_EQ(c.Database.ConnectionString, "Driver=FreeTDS;Server=db;UID=u;PWD=secret");
  EXPECT_EQ(c.Query.GoBackDays, 7);
  EXPECT_EQ(c.Query.RequiredDays, 3);
  EXPECT_TRUE(c.Query.ShowDoors);
  EXPECT_TRUE(c.Query.ShowAvgFirstSeen);
  EXPECT_FALSE(c.Query.ShowLastSeen);
  EXPECT_TRUE(c.Query.FirstSeenGlobal);
  // Five entries yield three doors. The `~` and the bare dash are null and drop out, while the
  // quoted empty string is text and stays as an empty name in its place.
  EXPECT_EQ(c.Doors, (std::vector<std::string>{"Main Entrance", "", "Staff Gate"}));
  EXPECT_EQ(c.SMTP.Port, 587);
  EXPECT_EQ(c.SMTP.User, "12345");
  EXPECT_EQ(c.SMTP.SendTo, "b@example.com; c@example.com");
  // A null field decodes to false but keeps its key, so `unit` is in the map, switched off,
  // instead of being absent.
  EXPECT_EQ(c.CarrierFields, (std::map<std::string, bool>{{"lastname", true}, {"Ab]c", true}, {"unit", false}}));
  EXPECT_EQ(c.EntranceFields, (std::map<std::string, bool>{{"location", true}}));
  EXPECT_EQ(c.Report.CustomerName, "ACME");
}

TEST(DecodeConfig, IntegerForms) {
  struct Case { const char* text; int64_t want; };
  // Fractions are cut toward zero, so 7.9 gives 7 and -7.9 gives -7, not -8. A leading zero means
  // octal: 017 is 1*8 + 7 = 15, the same as 0o17. Underscores are skipped, an exponent is worked
  // out (1e2 is 100), and null, in each of its three spellings, is 0.
  const Case cases[] = {
      {"7", 7}, {"+7", 7}, {"-3", -3}, {"1_000", 1000}, {"0x1F", 31}, {"0o17", 15}, {"0b101", 5},
      {"017", 15}, {"7.9", 7}, {"-7.9", -7}, {"1e2", 100}, {"~", 0}, {"", 0}, {"null", 0},
  };
  for (const auto& c : cases) {
    Result<Config> r = decode(std::string("query:\n  gobackdays: ") + c.text + "\n");
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.status().ToString();
    EXPECT_EQ(r.value().Query.GoBackDays, c.want) << c.text;
  }
}

TEST(DecodeConfig, TruthValueForms) {
  struct Case { const char* text; bool want; };
  // The yes/no/on/off words count as truth values even in quotes. The words true and false do not:
  // a quoted "true" is refused, which ErrorTexts checks. Null reads as false.
  const Case cases[] = {
      {"true", true}, {"True", true}, {"TRUE", true}, {"false", false}, {"False", false}, {"FALSE", false},
      {"y", true}, {"Yes", true}, {"YES", true}, {"on", true}, {"\"yes\"", true}, {"'On'", true},
      {"n", false}, {"No", false}, {"OFF", false}, {"'no'", false}, {"~", false},
  };
  for (const auto& c : cases) {
    Result<Config> r = decode(std::string("query:\n  showDoors: ") + c.text + "\n");
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.status().ToString();
    EXPECT_EQ(r.value().Query.ShowDoors, c.want) << c.text;
  }
}

TEST(DecodeConfig, AnchorsAliasesAndMergeKeysWithOwnKeysWinning) {
  // An anchor set on a scalar can be used again as a plain value and as a list item; both aliases
  // must yield the text of `smtphost`. The anchor on `query` is never referred to and must do no
  // harm.
  Result<Config> r = decode(R"(query: &q
  gobackdays: 14
  showDoors: true
smtp:
  smtphost: &h mail@x.example
  sendfrom: *h
doors: [*h]
)");
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(r.value().SMTP.SendFrom, "mail@x.example");
  EXPECT_EQ(r.value().Doors, std::vector<std::string>{"mail@x.example"});

  // The merge stands before the mapping's own key, so neither "first wins" nor "last wins" can be
  // confused with the real rule unless both keys are looked at: gobackdays must be the mapping's
  // own 3 and not the merged 14, and showDoors, which only the merge supplies, must still arrive.
  r = decode(R"(query:
  <<: {gobackdays: 14, showDoors: true}
  gobackdays: 3
)");
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(r.value().Query.GoBackDays, 3);
  EXPECT_TRUE(r.value().Query.ShowDoors);
}

// Anchors that each merge the two anchors before them: expanded naively,
// every level doubles the work (2^levels); each mapping must be worked out
// once. `twice` merges the same anchor twice instead of two different ones.
std::string mergeLadder(int levels, bool twice) {
  // The two bases differ on purpose: a0 holds only gobackdays 5, b0 holds gobackdays 6 and
  // requireddays 2. The merge list of `query` starts with a0, so 5 must win, while requireddays
  // can only come from the b side.
  std::string text = "query:\n  <<:\n    - &a0 {gobackdays: 5}\n    - &b0 {gobackdays: 6, requireddays: 2}\n";
  for (int i = 1; i <= levels; ++i) {
    const std::string second = twice ? fmt::format("*a{}", i - 1) : fmt::format("*b{}", i - 1);
    // For i = 1 this writes `- &a1 {<<: [*a0, *b0]}`, or `[*a0, *a0]` when `twice` is set; doubled
    // braces are how fmt prints a single one. Aliases point only to the level before, which
    // already stands above them in the text, so each anchor is defined before it is used.
    text += fmt::format("    - &a{} {{<<: [*a{}, {}]}}\n", i, i - 1, second);
    text += fmt::format("    - &b{} {{<<: [*b{}, *a{}]}}\n", i, i - 1, i - 1);
  }
  return text;
}

TEST(DecodeConfig, MergeLaddersAreExpandedOncePerMapping) {
  for (bool twice : {false, true}) {
    SCOPED_TRACE(twice);
    // At 40 levels, naive expansion would need about 2^40 steps, over a trillion, so a decoder
    // that lost its one-time expansion would show up here as a test that does not finish, not as a
    // wrong value.
    Result<Config> r = decode(mergeLadder(40, twice));
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    EXPECT_EQ(r.value().Query.GoBackDays, 5);  // the first merge wins
    EXPECT_EQ(r.value().Query.RequiredDays, 2);
  }
}

TEST(DecodeConfig, HostileStructuresAreRefusedNamingTheirLine) {
  // A chain of merges deeper than any configuration needs: the 65th link
  // down from `query` (l70 first) is l5, on line 7.
  std::string chain = "unused:\n  - &l0 {gobackdays: 1}\n";
  for (int i = 1; i <= 70; ++i) chain += fmt::format("  - &l{} {{<<: *l{}}}\n", i, i - 1);
  chain += "query: *l70\n";

  struct Case { std::string name, text, want; };
  // The first three rows are cycles, which must be reported at the alias that closes the loop, not
  // at the anchor. The others go past the depth limits: 64 for merges, 256 for collections. The
  // row with 100000 unclosed braces must be stopped by the depth limit, well before the reader
  // could notice that the braces are never closed.
  const Case cases[] = {
      {"mapping that merges itself", "query: &q\n  gobackdays: 7\n  <<: *q\n",
       "yaml: line 3: anchor 'q' value contains itself"},
      {"mapping that merges itself through another",
       "smtp: &outer\n  smtphost: h\n  inner:\n    <<: [{smtpport: 25}, *outer]\n",
       "yaml: line 4: anchor 'outer' value contains itself"},
      {"list that holds itself", "doors: &d\n  - a\n  - *d\n", "yaml: line 3: anchor 'd' value contains itself"},
      {"merge chain too deep", chain, "yaml: line 7: map merges nested more than 64 levels deep"},
      {"flow lists nested too deep", std::string(300, '[') + std::string(300, ']') + "\n",
       "yaml: line 1: collections nested more than 256 levels deep"},
      {"unclosed flow mappings nested too deep", "query: " + std::string(100000, '{') + "\n",
       "yaml: line 1: collections nested more than 256 levels deep"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.want) << c.name;

  // Block lists nested line by line.
  std::string block = "doors:\n";
  // Each dash is indented two spaces more than the one before it, so each line opens a list inside
  // the previous list; 300 of them go past the limit of 256. Only the start and the end of the
  // message are compared, which leaves the exact line open.
  for (int i = 0; i < 300; ++i) block += std::string(2 * i + 2, ' ') + "-\n";
  const std::string err = errorOf(block);
  EXPECT_EQ(err.rfind("yaml: line ", 0), 0u) << err;
  EXPECT_NE(err.find(": collections nested more than 256 levels deep"), std::string::npos) << err;
}

TEST(DecodeConfig, MergesThatExpandBeyondTheLimitAreRefused) {
  // 101 mappings that each merge the same 1000 entries.
  std::string keys;
  for (int i = 0; i < 1000; ++i) keys += fmt::format("{}k{}: true", i ? ", " : "", i);
  std::string text = "carrierfields:\n  <<:\n    - &m {" + keys + "}\n";
  // Each mapping brings in the 1000 entries of `m`, so 101 of them make 101 * 1000 = 101000 merged
  // entries, just over the limit of 100000. With 100 mappings the merged entries alone would only
  // reach the limit. No chain is deep here: this is the limit on size, not on nesting.
  for (int i = 0; i < 101; ++i) text += fmt::format("    - {{<<: *m, own{}: true}}\n", i);
  const std::string err = errorOf(text);
  EXPECT_EQ(err.rfind("yaml: line ", 0), 0u) << err;
  EXPECT_NE(err.find(": map merges expand to more than 100000 entries"), std::string::npos) << err;
}

TEST(DecodeConfig, OnlyTheFirstDocumentIsRead) {
  // The second document is broken YAML, with a list that is never closed. The text decodes only if
  // reading stops at the `---` line, so a reader that parsed the whole stream first would fail
  // here.
  Result<Config> r = decode("query:\n  gobackdays: 5\n---\nthis: [is not even: valid\n");
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(r.value().Query.GoBackDays, 5);
}

TEST(DecodeConfig, EncodingsWithByteOrderMarks) {
  const std::string text = "smtp:\n  smtphost: h\u00e9\n";
  Result<Config> r = decode("\xEF\xBB\xBF" + text);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(r.value().SMTP.Host, "h\u00e9");
  for (bool le : {true, false}) {
    std::string utf16 = le ? "\xFF\xFE" : "\xFE\xFF";
    // Each UTF-16 unit is split into its two bytes and written in the order the mark announces.
    // The letter U+00E9 becomes E9 00 in little endian and 00 E9 in big endian, and both must come
    // out as the same UTF-8 host name.
    for (char16_t u : std::u16string(u"smtp:\n  smtphost: h\u00e9\n")) {
      const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      utf16 += le ? std::string{lo, hi} : std::string{hi, lo};
    }
    r = decode(utf16);
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    EXPECT_EQ(r.value().SMTP.Host, "h\u00e9") << (le ? "LE" : "BE");
  }
}

// A backslash inside double quotes starts an escape: a named instance or a
// password with a backslash comes out as other characters, or not at all.
// What the file shows is what the driver must get: every escape but \\ and
// \" is refused, by where it is in the file; characters that cannot be seen
// are refused by name and place, with the advice that fits how they came.
TEST(DecodeConfig, ConnectionStringsThatDifferFromWhatTheFileShowsAreRefused) {
  // Gives the whole expected message for an escape, so a change of wording in the decoder has to
  // be made here too. Columns count from 1 and point at the backslash itself.
  const auto escapeAt = [](int line, int column) {
    return fmt::format(
        "yaml: unmarshal errors:\n  line {}: database.connectionstring is in double quotes and has a backslash "
        "escape at column {}, which YAML turns into another character (\\t, \\x41, \\u00e9, \\/ and the like): "
        "write the connection string in single quotes, where a backslash stays a backslash",
        line, column);
  };
  const auto character = [](const char* what, int line, int column, const char* why) {
    return fmt::format("yaml: unmarshal errors:\n  line {}: database.connectionstring has {} at column {}: delete it ({})",
                       line, what, column, why);
  };
  const char* unseen = "it cannot be seen, and no driver expects it";
  const char* nbspWhy = "it looks like a space but is none; text copied from a web page or a document brings it";
  // The value starts at column 21 of line 2: "  connectionstring: ".
  struct Case { const char* name; std::string value; std::string want; std::string before = ""; };
  // Columns can be worked out from the value's start. In `"Server=SRV01\tEST` the quote is at 21,
  // the 12 characters of `Server=SRV01` fill 22 to 33, and the backslash is at 34. An unquoted
  // value starts at 21 itself, so the pasted U+00A0 after 20 characters is at 41. An anchor and a
  // tag push the quote from 21 to 31, which turns 42 into 52. In a value that runs on to a second
  // line the column counts from that line's start, indentation included.
  const Case cases[] = {
      {"named instance in single quotes", R"('Driver=FreeTDS;Server=SRV01\SQLEXPRESS;PWD=a\Nb')",
       R"(Driver=FreeTDS;Server=SRV01\SQLEXPRESS;PWD=a\Nb)"},
      {"named instance unquoted", R"(Driver=FreeTDS;Server=SRV01\SQLEXPRESS)", R"(Driver=FreeTDS;Server=SRV01\SQLEXPRESS)"},
      {"doubled backslash in double quotes", R"("Server=SRV01\\SQLEXPRESS")", R"(Server=SRV01\SQLEXPRESS)"},
      {"escaped quote", R"("PWD=a\"b")", R"(PWD=a"b)"},
      {"backslash joining two lines", "\"Server=db;\\\n    PWD=x\"", "Server=db;PWD=x"},
      {"accented password", "\"PWD=gr\u00fc\u00dfe\"", "PWD=gr\u00fc\u00dfe"},
      {"\\t", R"("Server=SRV01\tEST;PWD=s3cret")", escapeAt(2, 34)},
      {"\\N (U+0085)", R"("Server=SRV01\NEW;PWD=s3cret")", escapeAt(2, 34)},
      {"\\_ (U+00A0)", R"("Server=SRV01\_X;PWD=s3cret")", escapeAt(2, 34)},
      {"\\L (U+2028)", R"("Server=SRV01\LIVE;PWD=s3cret")", escapeAt(2, 34)},
      {"\\P (U+2029)", R"("Server=SRV01\PROD;PWD=s3cret")", escapeAt(2, 34)},
      {"\\0", R"("Server=db;PWD=s3cret\0")", escapeAt(2, 42)},
      {"\\e", R"("Server=db;PWD=s3cret\e")", escapeAt(2, 42)},
      {"\\x7F", R"("Server=db;PWD=s3cret\x7F")", escapeAt(2, 42)},
      {"C1 control \\x9B", R"("Server=db;PWD=s3cret\x9B")", escapeAt(2, 42)},
      {"\\/ (a slash)", R"("Server=db;PWD=s3cret\/")", escapeAt(2, 42)},
      {"\\ followed by a space", R"("Server=db;PWD=s3cret\ ")", escapeAt(2, 42)},
      {"\\x41 (a letter)", R"("Server=db;PWD=s3cret\x41")", escapeAt(2, 42)},
      {"\\u00e9", R"("Server=db;PWD=s3cret\u00e9")", escapeAt(2, 42)},
      {"\\U0001F600", R"("Server=db;PWD=s3cret\U0001F600")", escapeAt(2, 42)},
      {"an escape after a doubled backslash", R"("Server=SRV01\\\x41;PWD=s3cret")", escapeAt(2, 36)},
      {"an escape on the value's second line", "\"Server=db;\n    PWD=s3cret\\t\"", escapeAt(3, 15)},
      {"after an anchor and a tag", R"(&cs !!str "Server=db;PWD=s3cret\/")", escapeAt(2, 52)},
      {"U+00A0 pasted into single quotes", "'Server=db;\u00a0PWD=s3cret'",
       character("U+00A0 (a no-break space)", 2, 32, nbspWhy)},
      {"U+00A0 after accented letters: columns count characters", "'PWD=gr\u00fc\u00dfe;\u00a0Server=db'",
       character("U+00A0 (a no-break space)", 2, 32, nbspWhy)},
      {"U+00A0 pasted unquoted, after one in a comment", "Server=db;PWD=s3cret\u00a0",
       character("U+00A0 (a no-break space)", 3, 41, nbspWhy), "# \u00a0note\n"},
      {"U+00A0 pasted into double quotes", "\"Server=db;\u00a0PWD=s3cret\"",
       character("U+00A0 (a no-break space)", 2, 32, nbspWhy)},
      {"a tab typed into single quotes", "'Server=db;\tPWD=s3cret'", character("U+0009 (a tab)", 2, 32, unseen)},
      {"U+2028 pasted into single quotes", "'Server=db;PWD=s3cret\u2028'",
       character("U+2028 (a line separator)", 2, 42, unseen)},
      {"line break from a block scalar", "|\n    Server=db;PWD=s3cret",
       "yaml: unmarshal errors:\n  line 2: database.connectionstring spans more than one line: write it on one "
       "line, in single quotes"},
  };
  for (const auto& c : cases) {
    Result<Config> r = decode(c.before + "database:\n  connectionstring: " + c.value + "\n");
    // Value and message share one string, so a row that should be refused but decodes shows the
    // value it produced, and a row that should decode shows the error it met.
    const std::string got = r.ok() ? r.value().Database.ConnectionString : r.status().message();
    EXPECT_EQ(got, c.want) << c.name;
    // Error texts may end up in logs and on screen, so a refusal may name the key, the character
    // and the place but must not quote the value: the password s3cret must not appear in it.
    if (!r.ok()) {
      EXPECT_EQ(got.find("s3cret"), std::string::npos) << c.name;
    }
  }

  // A backslash before a letter YAML has no escape for does not even parse.
  const std::string err = errorOf("database:\n  connectionstring: \"Server=SRV01\\SQLEXPRESS;PWD=s3cret\"\n");
  // There is no "unmarshal errors" heading here: the reader itself gives up at `\S`, before the
  // connection string is checked as a field. The message therefore gives the line but no column,
  // and its advice is the reader's own.
  EXPECT_EQ(err,
            "yaml: line 2: unknown escape character: S (a backslash inside double quotes starts an escape: write "
            "the value in single quotes)");
}

// YAML ends a line with LF, CR LF or a lone CR (old Mac editors); every
// error names the same line and column whichever the file uses.
TEST(DecodeConfig, ErrorsNameTheSameLineWhateverEndsTheLines) {
  // The column follows from the text: the quote of `  connectionstring: '` is at 21, `Server=`
  // fills 22 to 28, and the pasted character is at 29.
  const std::string nbsp =
      "line 4: database.connectionstring has U+00A0 (a no-break space) at column 29: delete it (it looks like a "
      "space but is none; text copied from a web page or a document brings it)";
  struct Case { const char* name; std::vector<std::string> lines; std::string want; };
  const Case cases[] = {
      {"a value of the wrong type", {"# site", "query:", "  gobackdays: 7", "  showDoors: maybe"},
       "yaml: unmarshal errors:\n  line 4: cannot unmarshal !!str `maybe` into bool"},
      {"two values, the second wrong", {"query:", "  gobackdays: 7", "", "  requireddays: x"},
       "yaml: unmarshal errors:\n  line 4: cannot unmarshal !!str `x` into int"},
      {"a syntax error", {"query:", "  gobackdays: 7", "  - x"}, "yaml: line 3: end of map not found"},
      {"an unknown escape", {"query:", "  gobackdays: 7", "smtp:", "  smtphost: \"a\\qb\""},
       "yaml: line 4: unknown escape character: q (a backslash inside double quotes starts an escape: write the "
       "value in single quotes)"},
      {"a pasted no-break space", {"query:", "  gobackdays: 7", "database:", "  connectionstring: 'Server=\u00a0db'"},
       "yaml: unmarshal errors:\n  " + nbsp},
      {"an escape in a value over two lines", {"database:", "  connectionstring: \"Server=db;", "", "    PWD=x\\/\""},
       "yaml: unmarshal errors:\n  line 4: database.connectionstring is in double quotes and has a backslash "
       "escape at column 10, which YAML turns into another character (\\t, \\x41, \\u00e9, \\/ and the like): "
       "write the connection string in single quotes, where a backslash stays a backslash"},
      {"not UTF-8", {"query:", "  gobackdays: 7", "doors:", "  - Entr\xE9" "e"},
       "yaml: line 4: the file is not valid UTF-8 (saved in another encoding, such as Notepad's ANSI): save it as "
       "UTF-8 (Notepad: \"Save as\", Encoding UTF-8)"},
  };
  for (const char* end : {"\n", "\r\n", "\r"}) {
    for (const auto& c : cases) {
      std::string text;
      for (const std::string& line : c.lines) text += line + end;
      // The second character tells CR LF from a lone CR: in "\r" it is the terminating zero, which
      // reads as false.
      const char* ends = end[0] == '\n' ? "LF" : end[1] ? "CR LF" : "CR";
      EXPECT_EQ(errorOf(text), c.want) << c.name << " with " << ends;
      // With a byte-order mark the columns stay the same.
      EXPECT_EQ(errorOf("\xEF\xBB\xBF" + text), c.want) << c.name << " with " << ends << " after a byte-order mark";
    }
  }
}

// The sample is what sites copy: its connection strings, the commented
// named instance too, must come through with their backslashes.
TEST(LoadConfig, SampleConnectionStringsKeepTheirBackslashes) {
  std::ifstream in(std::string(MARVOK_SOURCE_DIR) + "/packaging/config.sample.yaml", std::ios::binary);
  ASSERT_TRUE(in) << "packaging/config.sample.yaml";
  std::ostringstream sample;
  sample << in.rdbuf();
  // Only the decoder runs here, so the test says that the sample parses and keeps its texts, not
  // that it passes the checks for required fields. An unknown key or a wrong type in the sample
  // would fail it too.
  Result<Config> r = decode(sample.str());
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(r.value().Database.ConnectionString,
            "Driver=FreeTDS;Server=sqlserver.example.local;Port=1433;Database=aeosdb;UID=report_reader;"
            "PWD=change-me;TDS_Version=7.4;Encryption=require");

  // The named instance in place of the first one.
  std::string text = sample.str();
  // The two spaces before the key keep the searches apart. In the commented line a `#` and a
  // single space precede the key, so the search for the active line cannot stop there.
  const std::string active = "  connectionstring: '";
  const std::string commented = "  # connectionstring: '";
  const size_t first = text.find(active);
  const size_t named = text.find(commented);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(named, std::string::npos);
  // Removing the two characters "# " leaves the two-space indentation that the key needs to stay
  // inside `database`. The offset in `first` survives this edit only if the commented line comes
  // after the active one in the sample, because erasing shifts just what follows.
  text.erase(named + 2, 2);                               // uncomment it
  // The whole line goes, its line end included. Left in place, it would make `connectionstring` a
  // repeated key, and the decoder refuses those.
  text.erase(first, text.find('\n', first) + 1 - first);  // and drop the other
  r = decode(text);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_NE(r.value().Database.ConnectionString.find(R"(;Server=SRV01\SQLEXPRESS;)"), std::string::npos)
      << r.value().Database.ConnectionString;
}

// Notepad's "ANSI" and other single-byte encodings reach the reader as
// invalid UTF-8, which would otherwise become U+FFFD without a word.
TEST(DecodeConfig, FilesThatAreNotUTF8AreRefusedNamingTheLine) {
  // Starts with the colon so that it can follow "yaml: line N" directly; each row supplies its own
  // line number.
  const std::string advice =
      ": the file is not valid UTF-8 (saved in another encoding, such as Notepad's ANSI): save it as UTF-8 "
      "(Notepad: \"Save as\", Encoding UTF-8)";
  struct Case { const char* name; std::string text; std::string want; };
  // Some literals are split, as in "\xE9" "e", because a hex escape in C++ takes in every hex
  // digit that follows: joined, the e would become part of the number. The rows go through the
  // ways UTF-8 can be invalid: a lone high byte, a lead byte with nothing after it (C3), a slash
  // spelled in two bytes (C0 AF), the surrogate U+D800 (ED A0 80) and U+110000 (F4 90 80 80).
  // Comments are checked like values, and the last row shows that valid multi-byte text passes.
  const Case cases[] = {
      {"Latin-1 door name", "query:\n  gobackdays: 7\ndoors:\n  - Entr\xE9" "e\n", "yaml: line 4" + advice},
      {"Windows-1252 euro sign in a password", "smtp:\n  smtppass: \x80uro\n", "yaml: line 2" + advice},
      {"in a comment", "# caf\xE9\nquery:\n  gobackdays: 7\n", "yaml: line 1" + advice},
      {"after a UTF-8 byte-order mark", "\xEF\xBB\xBFquery:\n  gobackdays: 7\n\n  # \xFF\n", "yaml: line 4" + advice},
      {"CR LF line ends", "query:\r\n  gobackdays: 7\r\ndoors:\r\n  - Entr\xE9" "e\r\n", "yaml: line 4" + advice},
      {"sequence cut at the end", "doors:\n  - Caf\xC3", "yaml: line 2" + advice},
      {"overlong slash", "doors:\n  - a\xC0\xAF" "b\n", "yaml: line 2" + advice},
      {"surrogate", "doors:\n  - a\xED\xA0\x80" "b\n", "yaml: line 2" + advice},
      {"beyond U+10FFFF", "doors:\n  - a\xF4\x90\x80\x80" "b\n", "yaml: line 2" + advice},
      {"UTF-8 accents and an emoji", "doors:\n  - Entr\u00e9e \u00c5 \U0001F6AA\n", "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.want) << c.name;

  // The same refusal through a real file: the wrapper puts the file name in front and leaves the
  // decoder's text unchanged. The whole message is compared, so it also holds that nothing of the
  // password is quoted.
  testing::TempDir dir;
  dir.write("config.yaml", "database:\n  connectionstring: 'PWD=s\xE9kret'\n");
  Result<Config> r = loadConfig(dir.file("config.yaml"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "error decoding config YAML from '" + dir.file("config.yaml") + "': yaml: line 2" + advice);
}

TEST(DecodeConfig, ErrorTexts) {
  struct Case { const char* name; const char* text; const char* want; };
  // Several rules show only when rows are compared. Key names must match in case. A value is shown
  // whole up to 10 bytes; from 11 on, its first 7 and three dots are shown, so `mail.host12`
  // becomes `mail.ho...`. The tag is that of the value as written: 1 is !!int, a quoted "7" is
  // !!str. A mapping with a repeated key is not decoded further, so `bogus` goes unmentioned
  // there, whereas ordinary problems are all collected in document order. A merged mapping with a
  // repeated key is reported once, at its own line.
  const Case cases[] = {
      {"misspelt key", "query:\n  goBackDays: 7\n",
       "yaml: unmarshal errors:\n  line 2: field goBackDays not found in type QueryConfig"},
      {"lower-case showdoors", "query:\n  showdoors: true\n",
       "yaml: unmarshal errors:\n  line 2: field showdoors not found in type QueryConfig"},
      {"quoted true", "query:\n  showDoors: \"true\"\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `true` into bool"},
      {"number as truth value", "query:\n  showDoors: 1\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!int `1` into bool"},
      {"quoted number", "query:\n  gobackdays: \"7\"\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `7` into int"},
      {"long value cut", "smtp:\n  smtpport: mail.example.com\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `mail.ex...` into int"},
      {"value of 10 bytes shown whole", "smtp:\n  smtpport: mail.host1\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `mail.host1` into int"},
      {"value of 11 bytes cut", "smtp:\n  smtpport: mail.host12\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `mail.ho...` into int"},
      {"yes word into int", "query:\n  gobackdays: yes\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `yes` into int"},
      {"list into text", "smtp:\n  smtphost: [a, b]\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into string"},
      {"text into door list", "doors: Main\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `Main` into []string"},
      {"duplicate key leaves mapping undecoded", "query:\n  gobackdays: 7\n  bogus: 1\n  gobackdays: 8\n",
       "yaml: unmarshal errors:\n  line 4: mapping key \"gobackdays\" already defined at line 2"},
      {"duplicate key in an anchored mapping that is merged elsewhere",
       "carrierfields: &c\n  lastname: true\n  unit: true\n  lastname: false\nentrancefields:\n  <<: *c\n",
       "yaml: unmarshal errors:\n  line 4: mapping key \"lastname\" already defined at line 2"},
      {"problems collected in document order",
       "database:\n  connstring: x\nquery:\n  showDoors: maybe\n  requireddays: 1.5e400\nfoo: 1\n",
       "yaml: unmarshal errors:\n  line 2: field connstring not found in type DatabaseConfig\n"
       "  line 4: cannot unmarshal !!str `maybe` into bool\n"
       "  line 5: cannot unmarshal !!float `1.5e400` into int\n"
       "  line 6: field foo not found in type Config"},
      {"top level not a mapping", "hello\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `hello` into Config"},
      {"empty file", "", "EOF"},
      {"comments only", "# nothing here\n\n# at all\n", "EOF"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.want) << c.name;
}

// A report section with `key: value` (without the key when value is null),
// checked against `error` when one is given: the configuration when it
// decoded as expected.
std::optional<Config> reportWith(const char* key, const char* value, const char* error) {
  std::string text = "query:\n  gobackdays: 7\nreport:\n";
  // Without a value another key is written instead, so that `report` remains a mapping and only
  // the key under test is absent.
  text += value ? std::string("  ") + key + ": " + value + "\n" : "  customername: X\n";
  Result<Config> r = decode(text);
  const char* shown = value ? value : "(absent)";
  if (error) {
    // EXPECT is used throughout because the ASSERT macros return without a value and so do not
    // compile in a function that returns one. The checks on r.ok() that follow do the guarding:
    // the message is read only from a failure, and the value only from a success.
    EXPECT_FALSE(r.ok()) << shown;
    if (!r.ok()) {
      EXPECT_EQ(r.status().message(), std::string("yaml: unmarshal errors:\n  ") + error) << shown;
    }
    return std::nullopt;
  }
  EXPECT_TRUE(r.ok()) << shown << ": " << r.status().message();
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

TEST(DecodeConfig, KeepDaysIsAWholeNumberFrom1To3650OrAbsent) {
  struct Case { const char* value; std::optional<int64_t> want; const char* error; };
  // This field is stricter than gobackdays, which takes 7.9 as 7: here even 30.0 is refused, as is
  // a quoted "30". Notation is free, so 0x10 is 16, and both ends of the range, 1 and 3650, are
  // allowed. Null and blank count as absent, not as 0. The message repeats the value as it was
  // written, so a number too large for 64 bits is still shown in full.
  const Case cases[] = {
      {nullptr, std::nullopt, nullptr},  // no key: every report is kept
      {"~", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
      {"1", 1, nullptr},
      {"30", 30, nullptr},
      {"3650", 3650, nullptr},
      {"0x10", 16, nullptr},
      {"0", std::nullopt, "line 4: report.keepdays must be a whole number of days from 1 to 3650, not 0"},
      {"-7", std::nullopt, "line 4: report.keepdays must be a whole number of days from 1 to 3650, not -7"},
      {"3651", std::nullopt, "line 4: report.keepdays must be a whole number of days from 1 to 3650, not 3651"},
      {"99999999999999999999", std::nullopt,
       "line 4: report.keepdays must be a whole number of days from 1 to 3650, not 99999999999999999999"},
      {"7.5", std::nullopt, "line 4: report.keepdays must be a whole number of days from 1 to 3650, not 7.5"},
      {"30.0", std::nullopt, "line 4: report.keepdays must be a whole number of days from 1 to 3650, not 30.0"},
      {"true", std::nullopt, "line 4: report.keepdays must be a whole number of days from 1 to 3650, not true"},
      {"30 days", std::nullopt,
       "line 4: report.keepdays must be a whole number of days from 1 to 3650, not 30 days"},
      {"\"30\"", std::nullopt,
       "line 4: report.keepdays must be a whole number of days from 1 to 3650, not \"30\" (write the number "
       "without quotes)"},
      {"[30]", std::nullopt, "line 4: report.keepdays must be a whole number of days from 1 to 3650, not a list"},
  };
  for (const Case& c : cases) {
    const std::optional<Config> cfg = reportWith("keepdays", c.value, c.error);
    // No configuration comes back for a row that expects an error, nor for one that failed inside
    // reportWith, which has then already recorded the failure.
    if (cfg) {
      EXPECT_EQ(cfg->Report.KeepDays, c.want) << (c.value ? c.value : "(absent)");
    }
  }
}

TEST(DecodeConfig, FormatsAreAListOfKnownFormatsEachOnce) {
  using F = ReportFormat;
  struct Case { const char* value; std::vector<F> want; const char* error; };
  const Case cases[] = {
      {nullptr, {F::Csv}, nullptr},  // no key: the CSV alone
      {"~", {F::Csv}, nullptr},
      {"[csv]", {F::Csv}, nullptr},
      {"[xlsx]", {F::Xlsx}, nullptr},
      {"[xlsx, csv]", {F::Xlsx, F::Csv}, nullptr},
      {"\n    - csv\n    - xlsx", {F::Csv, F::Xlsx}, nullptr},
      {"[]", {}, "line 4: report.formats is an empty list: name at least one format (csv, xlsx)"},
      {"csv", {}, "line 4: report.formats must be a list of formats (csv, xlsx), for example [csv, xlsx]"},
      {"[csv, pdf]", {}, "line 4: report.formats: unknown format \"pdf\" (the formats are csv and xlsx)"},
      {"[CSV]", {}, "line 4: report.formats: unknown format \"CSV\" (the formats are csv and xlsx)"},
      {"\n    - csv\n    - [xlsx]", {}, "line 6: report.formats: unknown format a nested list or mapping (the formats are csv and xlsx)"},
      {"\n    - xlsx\n    - csv\n    - xlsx", {}, "line 7: report.formats names xlsx twice"},
  };
  for (const Case& c : cases) {
    const std::optional<Config> cfg = reportWith("formats", c.value, c.error);
    if (cfg) {
      EXPECT_EQ(cfg->Report.Formats, c.want) << (c.value ? c.value : "(absent)");
    }
  }
}

// report.logourl tells absent (the product's logo) from "" (no logo);
// anything but a plain https address is refused with its line, as are the
// characters that would break out of the image's attribute.
TEST(DecodeConfig, LogoAddressSummaryAndStrictExit) {
  struct Case { const char* lines; std::optional<std::string> logo; bool summary, strict; const char* error; };
  const Case cases[] = {
      {"  customername: X\n", std::nullopt, false, false, nullptr},
      {"  logourl:\n", std::nullopt, false, false, nullptr},
      {"  logourl: \"\"\n", std::string(), false, false, nullptr},
      {"  logourl: https://intra.example/logo.png?v=1&s=2\n  summary: true\n  strictexit: true\n",
       std::string("https://intra.example/logo.png?v=1&s=2"), true, true, nullptr},
      {"  logourl: http://intra.example/logo.png\n", std::nullopt, false, false,
       "line 4: report.logourl must be an https:// address (or \"\" for no logo), not \"http://intra.example/logo.png\""},
      {"  logourl: https://\n", std::nullopt, false, false,
       "line 4: report.logourl must be an https:// address (or \"\" for no logo), not \"https://\""},
      {"  logourl: \"https://a.example/x.png\\\" onerror=\\\"x\"\n", std::nullopt, false, false,
       "line 4: report.logourl must not hold '\"': \"https://a.example/x.png\\\" onerror=\\\"x\""},
      {"  logourl: https://a.example/my logo.png\n", std::nullopt, false, false,
       "line 4: report.logourl must not hold a space: \"https://a.example/my logo.png\""},
      {"  logourl: https://a.example/<b>.png\n", std::nullopt, false, false,
       "line 4: report.logourl must not hold '<': \"https://a.example/<b>.png\""},
      {"  logourl: \"https://a.example/\\\"x.png\"\n", std::nullopt, false, false,
       "line 4: report.logourl must not hold '\"': \"https://a.example/\\\"x.png\""},
      {"  logourl: \"https://a.example/\\tx.png\"\n", std::nullopt, false, false,
       "line 4: report.logourl must not hold a control character: \"https://a.example/\\tx.png\""},
      {"  logourl: \"https://a.example/\\x01.png\"\n", std::nullopt, false, false,
       "line 4: report.logourl must not hold a control character: \"https://a.example/\\x01.png\""},
      {"  logourl: [https://a.example/]\n", std::nullopt, false, false,
       "line 4: cannot unmarshal !!seq into string"},
      {"  summary: maybe\n", std::nullopt, false, false, "line 4: cannot unmarshal !!str `maybe` into bool"},
      {"  strictexit: 3\n", std::nullopt, false, false, "line 4: cannot unmarshal !!int `3` into bool"},
  };
  for (const Case& c : cases) {
    const Result<Config> r = decode(std::string("query:\n  gobackdays: 7\nreport:\n") + c.lines);
    if (c.error) {
      // ASSERT guards the status and the value read below it; when it fails, it ends the whole
      // test, so the rows after that one are not run.
      ASSERT_FALSE(r.ok()) << c.lines;
      EXPECT_EQ(r.status().message(), std::string("yaml: unmarshal errors:\n  ") + c.error) << c.lines;
    } else {
      ASSERT_TRUE(r.ok()) << c.lines << ": " << r.status().message();
      EXPECT_EQ(r.value().Report.LogoURL, c.logo) << c.lines;
      EXPECT_EQ(r.value().Report.Summary, c.summary) << c.lines;
      EXPECT_EQ(r.value().Report.StrictExit, c.strict) << c.lines;
    }
  }
}

// The smtp keys of the three sign-ins: XOAUTH2 with a token, PLAIN with a
// password, none for a relay. Each case is the smtp mapping from line 1.
TEST(DecodeConfig, SignInKeysAndTheirErrors) {
  const std::string u = "  smtpuser: box@example.com\n";
  const std::string ms = "  oauth2:\n    tokenurl: https://login.example/t/oauth2/v2.0/token\n    clientid: app-1\n";
  struct Case { std::string name, smtp, want; };
  // Each message points at the line to edit: a wrong or surplus key at its own line, a missing one
  // at the `oauth2` line, since it has no line itself. A blank credential counts as none. Token
  // address and client ID are required with a client secret but not with a service account key,
  // and when both are missing, both are reported in one go. A user without a password is accepted,
  // a password without a user is not.
  const Case cases[] = {
      {"secret", u + ms + "    clientsecret: s3cr3t\n", "OK"},
      {"certificate", u + ms + "    certificate: /etc/marvok/app.pem\n", "OK"},
      {"service account without url or id", u + "  oauth2:\n    serviceaccountkey: /etc/marvok/sa.json\n", "OK"},
      {"relay: neither user nor oauth2", "  smtphost: relay\n", "OK"},
      {"user without password", u, "OK"},
      {"unknown key", u + ms + "    clientsecret: s\n    tenant: x\n",
       "line 7: field tenant not found in type OAuth2Config"},
      {"no credential names the oauth2 line", u + ms,
       "line 3: smtp.oauth2 needs one credential: clientsecret, certificate or serviceaccountkey"},
      {"empty credential is none", u + ms + "    clientsecret:\n",
       "line 3: smtp.oauth2 needs one credential: clientsecret, certificate or serviceaccountkey"},
      {"two credentials name the second", u + ms + "    certificate: a.pem\n    clientsecret: s\n",
       "line 7: smtp.oauth2 takes one credential, but certificate and clientsecret are both set"},
      {"http url", u + "  oauth2:\n    clientid: a\n    tokenurl: http://login.example/token\n    clientsecret: s\n",
       "line 5: smtp.oauth2.tokenurl must be an https:// address, not 'http://login.example/token'"},
      {"missing url and id for the client-credentials grant", u + "  oauth2:\n    clientsecret: s\n",
       "line 3: smtp.oauth2.tokenurl is missing (the token endpoint, https://...)\n"
       "  line 3: smtp.oauth2.clientid is missing (the application (client) ID)"},
      {"password beside oauth2", u + "  smtppass: pw\n" + ms + "    clientsecret: s\n",
       "line 3: smtp.smtppass must be empty when smtp.oauth2 is set: the sign-in uses a token"},
      {"oauth2 without the mailbox", ms + "    clientsecret: s\n",
       "line 2: smtp.oauth2 needs smtp.smtpuser: the mailbox that sends"},
      {"password without user", "  smtphost: relay\n  smtppass: pw\n",
       "line 3: smtp.smtppass is set without smtp.smtpuser: set both to sign in, or neither for a relay that "
       "takes mail without sign-in"},
      {"oauth2 not a mapping", u + "  oauth2: yes\n", "line 3: cannot unmarshal !!str `yes` into OAuth2Config"},
#ifndef _WIN32
      {"certificate store on Linux", u + ms + "    certificate: cert:LocalMachine\\My\\" + std::string(40, 'A') + "\n",
       "line 6: smtp.oauth2.certificate: a certificate store (cert:...) exists only on Windows; on this system "
       "name a PEM file that holds the certificate and its private key"},
#endif
  };
  for (const auto& c : cases) {
    const std::string got = errorOf("smtp:\n" + c.smtp);
    // The rows hold only what follows the common heading, which is added here; "OK" is compared as
    // it stands, because it is what errorOf gives for text that decodes.
    EXPECT_EQ(got, c.want == "OK" ? "OK" : "yaml: unmarshal errors:\n  " + c.want) << c.name;
  }

  // The defaults each grant brings, and the credential decides the grant.
  Result<Config> ms365 = decode("smtp:\n" + u + ms + "    certificate: /etc/marvok/app.pem\n");
  ASSERT_TRUE(ms365.ok()) << ms365.status().ToString();
  // `m` refers into `ms365`, so the later configurations get variables of their own; assigning a
  // new result to `ms365` would change what `m` shows.
  const OAuth2Config& m = ms365.value().SMTP.OAuth2;
  EXPECT_TRUE(m.Enabled);
  // The line kept is that of the `oauth2` key, after `smtp:` and the user.
  EXPECT_EQ(m.Line, 3);
  EXPECT_EQ(m.Grant, OAuth2Grant::Certificate);
  EXPECT_EQ(m.Scope, "https://outlook.office365.com/.default");
  Result<Config> google = decode("smtp:\n" + u + "  oauth2:\n    serviceaccountkey: sa.json\n");
  ASSERT_TRUE(google.ok()) << google.status().ToString();
  EXPECT_EQ(google.value().SMTP.OAuth2.Grant, OAuth2Grant::ServiceAccount);
  EXPECT_EQ(google.value().SMTP.OAuth2.Scope, "https://mail.google.com/");
  // A scope written in the file replaces the default of its grant; the two decodes above show the
  // defaults for a certificate and for a service account key.
  Result<Config> scoped = decode("smtp:\n" + u + ms + "    clientsecret: s\n    scope: https://x.example/.default\n");
  ASSERT_TRUE(scoped.ok()) << scoped.status().ToString();
  EXPECT_EQ(scoped.value().SMTP.OAuth2.Scope, "https://x.example/.default");
  EXPECT_FALSE(decode("smtp:\n" + u).value().SMTP.OAuth2.Enabled);
}

TEST(DecodeConfig, SyntaxErrorNamesItsLine) {
  // `doors` is indented by one space, which fits neither the top level at 0 nor the keys of
  // `query` at 2, and its list is never closed. Just the start of the message is fixed, along with
  // the absence of "unmarshal", which tells a syntax error from a field error.
  const std::string err = errorOf("query:\n  gobackdays: 7\n doors: [a, b\n");
  EXPECT_EQ(err.rfind("yaml: line ", 0), 0u) << err;
  EXPECT_EQ(err.find("unmarshal"), std::string::npos) << err;
}

TEST(DecodeConfig, DocumentMarkerAloneIsAnEmptyConfiguration) {
  // The marker opens a document whose content is null, and that decodes to a Config with its
  // defaults. An empty file or one with only comments has no document at all and gives "EOF"
  // instead.
  Result<Config> r = decode("---\n");
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_TRUE(r.value().Database.ConnectionString.empty());
}

TEST(LoadConfig, ValidationOrderAndWrappedErrors) {
  testing::TempDir dir;
  struct Case { const char* name; const char* text; const char* want; };
  // The first row lacks the host and both addresses as well, yet only the connection string is
  // reported, which fixes the order of the checks. The SMTP rows each leave out one field, or set
  // the port to 0, and share one message, so every part of that condition is tested alone. These
  // errors come without the file name, unlike the open and decode errors below.
  const Case cases[] = {
      {"no connection string reported before SMTP", "smtp:\n  smtpport: 25\n",
       "database 'connectionstring' missing in config"},
      {"port 0", "database: {connectionstring: x}\nsmtp: {smtphost: h, smtpport: 0, sendfrom: f@x.example, sendto: t@x.example}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"port missing", "database: {connectionstring: x}\nsmtp: {smtphost: h, sendfrom: f@x.example, sendto: t@x.example}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"sendto missing", "database: {connectionstring: x}\nsmtp: {smtphost: h, smtpport: 25, sendfrom: f@x.example}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"smtphost missing", "database: {connectionstring: x}\nsmtp: {smtpport: 25, sendfrom: f@x.example, sendto: t@x.example}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"sendfrom missing", "database: {connectionstring: x}\nsmtp: {smtphost: h, smtpport: 25, sendto: t@x.example}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"user and password may be absent",
       "database: {connectionstring: x}\nsmtp: {smtphost: h, smtpport: 25, sendfrom: f@x.example, sendto: t@x.example}\n", "OK"},
      {"only a document marker", "---\n", "database 'connectionstring' missing in config"},
  };
  for (const auto& c : cases) {
    dir.write("config.yaml", c.text);
    // No notes are passed, so these calls also go through the path where loadConfig has to provide
    // its own.
    Result<Config> r = loadConfig(dir.file("config.yaml"));
    EXPECT_EQ(r.ok() ? "OK" : r.status().message(), c.want) << c.name;
  }

  dir.write("config.yaml", "");
  Result<Config> r = loadConfig(dir.file("config.yaml"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "error decoding config YAML from '" + dir.file("config.yaml") + "': EOF");
  // The wrapped text contains the file name, so code that wants to recognise an empty file has to
  // look at the cause, which keeps the bare "EOF".
  ASSERT_NE(r.status().cause(), nullptr);
  EXPECT_EQ(r.status().cause()->message(), "EOF");

  r = loadConfig(dir.file("missing.yaml"));
  ASSERT_FALSE(r.ok());
  // The comparison stops after "open " because the end of the message is the system's own error
  // text, which differs between platforms. rfind with position 0 matches only at the start of the
  // message.
  EXPECT_EQ(r.status().message().rfind("error opening config file '" + dir.file("missing.yaml") + "': open ", 0), 0u)
      << r.status().message();
}

}  // namespace
}  // namespace marvok
