// The hints after a refused config.yaml, and the warnings of one that
// loaded, through the decoder as a run reads the file.
#include "config/hints.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/load_config.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

const char* kGood = R"(database:
  connectionstring: 'Driver=FreeTDS;Server=db;PWD=pw'
query:
  gobackdays: 7
  requireddays: 3
doors:
  - Main Entrance
smtp:
  smtphost: mail.example.com
  smtpport: 587
  sendfrom: reports@example.com
  sendto: "a@example.com; b@example.com"
)";

// kGood with its line `line` (1-based) replaced by `with` (which may be several lines or none).
std::string withLine(int line, const std::string& with) {
  std::istringstream in(kGood);
  std::string out, l;
  for (int n = 1; std::getline(in, l); ++n) {
    // getline strips the line feed, so it is put back here; `with` is therefore given without a
    // final one.
    if (n != line) out += l + "\n";
    else if (!with.empty()) out += with + "\n";
  }
  return out;
}

struct Decoded {
  std::string error;  // "" when it loaded
  // Read after a refused load for its hints and after a successful one for its warnings, so load()
  // hands it to loadConfig before the outcome is known.
  ConfigNotes notes;
};

Decoded load(const std::string& text) {
  testing::TempDir dir;
  dir.write("config.yaml", text);
  Decoded d;
  // The text goes through a real file, so the cases exercise loadConfig itself and not just the
  // hint functions. `dir` has to live until this call has read the file.
  Result<Config> r = loadConfig(dir.file("config.yaml"), &d.notes);
  if (!r.ok()) d.error = r.status().message();
  return d;
}

TEST(ConfigHints, OneHintPerMistakeNamingItsLine) {
  // The misspelt and misplaced keys follow the order of checks in unknownKeyHint. "sentto" is one
  // replacement away from "sendto", within the limit of 6 / 3 = 2, so it gets a suggestion.
  // "ShowDoors" has distance 0 once lowercased, so it gets the letter-case text. "smtpport" is an
  // exact key of another section, which is looked for before any near miss is suggested.
  struct Case { const char* name; std::string text; const char* errorHas; std::vector<std::string> hints; };
  const Case cases[] = {
      {"tab in the indentation", withLine(5, "\trequireddays: 3"), "yaml: line ",
       {"line 5: the line is indented with a tab: YAML indents with spaces only; replace the tab with spaces"}},
      // The reader names line 6, one too far.
      {"no space after a colon", withLine(5, "  requireddays:3"), "yaml: line 6: illegal map value",
       {"line 5: 'requireddays:3' has no space after its colon: write 'requireddays: 3'"}},
      {"misspelt key", withLine(12, "  sentto: a@example.com"), "line 12: field sentto not found in type SMTPConfig",
       {"line 12: 'sentto' is not a key of 'smtp:': did you mean 'sendto'? (the keys there: smtphost, smtpport, "
        "smtpuser, smtppass, sendfrom, sendto, oauth2)"}},
      {"missing sendto", withLine(12, ""), "required SMTP fields (host, port, sendfrom, sendto) missing",
       {"line 8: smtp.sendto is missing: add it under 'smtp:', indented as the other keys there, e.g. sendto: "
        "\"manager@example.com; hr@example.com\""}},
      {"letter case", withLine(5, "  requireddays: 3\n  ShowDoors: true"),
       "field ShowDoors not found in type QueryConfig",
       {"line 6: 'ShowDoors' is written 'showDoors': keys are matched exactly, including the letter case"}},
      {"key of another section", withLine(5, "  requireddays: 3\n  smtpport: 25"),
       "field smtpport not found in type QueryConfig",
       {"line 6: 'smtpport' belongs in 'smtp:', not in 'query:': move it there"}},
      {"quoted number", withLine(10, "  smtpport: \"44685\""), "cannot unmarshal !!str `44685` into int",
       {"line 10: smtpport is a number: write it without quotes (smtpport: 44685)"}},
      {"quoted truth value in a map", withLine(12, "  sendto: \"a@example.com\"\ncarrierfields:\n  lastname: \"true\""),
       "cannot unmarshal !!str `true` into bool",
       {"line 14: lastname is true or false: write it without quotes (lastname: true)"}},
      {"single value for a list", withLine(7, "") .replace(withLine(7, "").find("doors:"), 6, "doors: Main Entrance"),
       "into []string",
       {"line 6: doors takes a list, one name per line under 'doors:', each after a dash: '  - Main Entrance'"}},
      {"empty sendto", withLine(12, "  sendto: \"\""), "required SMTP fields (host, port, sendfrom, sendto) missing",
       {"line 12: smtp.sendto is empty: give it a value, e.g. sendto: \"manager@example.com; hr@example.com\""}},
      {"port 0", withLine(10, "  smtpport: 0"), "required SMTP fields",
       {"line 10: smtp.smtpport is empty or 0: give it a value, e.g. smtpport: 587"}},
      {"no smtp section", withLine(8, "smtq:").substr(0, withLine(8, "smtq:").find("smtq:")),
       "required SMTP fields", {"the 'smtp:' section is missing: add it with smtphost, smtpport, sendfrom and sendto "
                                "under it (packaging/config.sample.yaml shows every key)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = load(c.text);
    EXPECT_NE(d.error.find(c.errorHas), std::string::npos) << d.error;
    // The error is matched by a part of it, but the hints as a whole list, so a surplus hint or a
    // different order fails too.
    EXPECT_EQ(d.notes.hints, c.hints) << d.error;
  }
  // A key far longer than any gets the section's keys, not a guess; a file
  // of tabs gets a bounded number of hints.
  EXPECT_EQ(unknownKeyHint("SMTPConfig", std::string(100000, 's')).find("did you mean"), std::string::npos);
  // The first line is nothing but tabs and counts as blank before the tab check is reached. The
  // second is one long run of key characters with no colon, so neither kind of hint applies.
  EXPECT_EQ(syntaxHints(std::string(1000, '\t') + "\n" + std::string(5000, 'x')).size(), 0u);
  std::string tabs;
  for (int i = 0; i < 500; ++i) tabs += "\ta: 1\n";
  // All 500 lines would earn a tab hint; the scan stops once it has kMaxSyntaxHints of them.
  EXPECT_EQ(syntaxHints(tabs).size(), 20u);
  // The unedited text must load without notes, or a case above could fail for a reason other than
  // its own edit.
  const Decoded good = load(kGood);
  EXPECT_EQ(good.error, "");
  EXPECT_TRUE(good.notes.hints.empty());
  EXPECT_TRUE(good.notes.warnings.empty());
}

TEST(ConfigHints, AddressesAreCheckedWhenTheFileIsRead) {
  struct Case { int line; const char* with; const char* error; };
  const Case cases[] = {
      {12, "  sendto: \"a@x.example, b@x.example\"",
       "line 12: smtp.sendto: 'a@x.example, b@x.example' has a comma: separate addresses with ';'"},
      {12, "  sendto: facility.manager.example",
       "line 12: smtp.sendto: 'facility.manager.example' is not an e-mail address: it has no @"},
      {11, "  sendfrom: Reports <reports@example.com>", "line 11: smtp.sendfrom: 'Reports <reports@example.com>' "
                                                     "has a display name or angle brackets"},
      {11, "  sendfrom: \"a@x.example; b@x.example\"", "line 11: smtp.sendfrom: 'a@x.example; b@x.example' holds several addresses: the sender is one address"},
      {12, "  sendto: \"b@x.example; \\\"j d\\\"@x.example\"", "quoted local part"},
      {11, "  sendfrom: \"r\\u00a0@example.com\"", "line 11: smtp.sendfrom 'r<U+00A0>@example.com' has U+00A0 (a "
                                                  "no-break space): it looks like a space"},
  };
  for (const Case& c : cases) {
    const Decoded d = load(withLine(c.line, c.with));
    EXPECT_NE(d.error.find(c.error), std::string::npos) << c.with << "\n" << d.error;
  }
  // Only ';' and spaces: the mail step's own messages, not a load error.
  EXPECT_EQ(load(withLine(12, "  sendto: \" ; ;\"")).error, "");
}

TEST(ConfigHints, InvisibleCharactersInNamesAreRefusedWithTheirColumn) {
  struct Case { int line; const char* with; const char* error; };
  const Case cases[] = {
      {7, "  - Staff\xC2\xA0Gate", "line 7: door name 'Staff<U+00A0>Gate' has U+00A0 (a no-break space) at column 10"},
      {7, "  - Staff\xE2\x80\xAFGate", "U+202F (a narrow no-break space) at column 10"},
      {7, "  - \xEF\xBB\xBFMain", "U+FEFF (a zero-width no-break space (byte-order mark)) at column 5"},
      {7, "  - \"Main\\u200b\"", "line 7: door name 'Main<U+200B>' has U+200B (a zero-width space): it cannot be seen"},
      {11, "  sendfrom: reports@example.com\n  smtpuser: \"rep\\torts\"", "line 12: smtp.smtpuser 'rep<U+0009>orts' "
                                                                        "has U+0009 (a tab)"},
  };
  for (const Case& c : cases) {
    const Decoded d = load(withLine(c.line, c.with));
    EXPECT_NE(d.error.find(c.error), std::string::npos) << c.with << "\n" << d.error;
  }
}

TEST(ConfigHints, ConnectionStringRefusesTheNewInvisibleCharacters) {
  for (const char* cp : {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE2\x80\xAF"}) {
    // The character lands on column 42: 20 columns up to the space after the key's colon, the
    // quote at 21, "Driver=FreeTDS;" to 36, "PWD=" to 40 and "p" at 41.
    const Decoded d = load(withLine(2, std::string("  connectionstring: 'Driver=FreeTDS;PWD=p") + cp + "w'"));
    EXPECT_NE(d.error.find("line 2: database.connectionstring has U+"), std::string::npos) << d.error;
    EXPECT_NE(d.error.find("at column 42"), std::string::npos) << d.error;
    // Door names are quoted in their message, but a connection string holds a password, so its
    // message may give the key and the column and no part of the value.
    EXPECT_EQ(d.error.find("PWD"), std::string::npos) << d.error;
  }
}

TEST(ConfigHints, ACommentAfterAnUnquotedSecretIsAWarningThatNeverShowsTheValue) {
  struct Case { const char* name; std::string text; std::vector<std::string> warnings; };
  // Shared tail of the expected warnings; each case puts the line and the key's path in front of
  // it.
  const std::string commentWarning =
      " is followed by ' #', and YAML reads what follows as a comment, not as part of the value: if '#' belongs "
      "to the value, put the value in single quotes";
  const Case cases[] = {
      {"password", withLine(12, "  sendto: a@example.com\n  smtpuser: u\n  smtppass: demo #2024"),
       {"⚠️ config.yaml line 14: smtp.smtppass" + commentWarning}},
      {"connection string", withLine(2, "  connectionstring: Driver=FreeTDS;PWD=a #b"),
       {"⚠️ config.yaml line 2: database.connectionstring" + commentWarning}},
      {"two lines of a plain value", withLine(2, "  connectionstring: Driver=FreeTDS;\n    PWD=a   # b"),
       {"⚠️ config.yaml line 3: database.connectionstring" + commentWarning}},
      {"quoted: the # is the value's", withLine(12, "  sendto: a@example.com\n  smtpuser: u\n  smtppass: 'demo #2024'"), {}},
      {"# with no space before it", withLine(12, "  sendto: a@example.com\n  smtpuser: u\n  smtppass: demo#2024"), {}},
      {"a comment after another key", withLine(9, "  smtphost: mail.example.com # the relay"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = load(c.text);
    // The shortened value is still valid, so the file has to load; the warning is the one sign
    // that something was cut off.
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.notes.warnings, c.warnings);
    // The digits after '#' may be the rest of the password, so a warning must not repeat them.
    for (const std::string& w : d.notes.warnings) EXPECT_EQ(w.find("2024"), std::string::npos);
  }
}

TEST(ConfigHints, NoConfigFileNamesTheAbsoluteDirectory) {
  testing::TempDir dir;
  ConfigNotes notes;
  // Nothing was written to `dir`, so the file is absent. The resulting hint has no "line N:" in
  // front, as there is no line to name.
  Result<Config> r = loadConfig(dir.file("config.yaml"), &notes);
  ASSERT_FALSE(r.ok());
  // An ASSERT ends the test here, so notes.hints[0] is not read from an empty list.
  ASSERT_EQ(notes.hints.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a prefix check; the advice
  // after the colon is free to change.
  EXPECT_EQ(notes.hints[0].rfind("there is no config.yaml in the working directory " + dir.path() + ": ", 0), 0u)
      << notes.hints[0];
  EXPECT_EQ(hintBlock({"a", "b"}), "💡 a\n💡 b\n");
  EXPECT_EQ(hintBlock({}), "");
}

}  // namespace
}  // namespace marvok
