#include "config/load_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.h"

namespace marvok {
namespace {

Result<Config> decode(const std::string& text) {
  std::istringstream in(text);
  return decodeConfig(in);
}

std::string errorOf(const std::string& text) {
  Result<Config> r = decode(text);
  return r.ok() ? "OK" : r.status().message();
}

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
  EXPECT_EQ(c.Doors, (std::vector<std::string>{"Main Entrance", "", "Staff Gate"}));
  EXPECT_EQ(c.SMTP.Port, 587);
  EXPECT_EQ(c.SMTP.User, "12345");
  EXPECT_EQ(c.SMTP.SendTo, "b@example.com; c@example.com");
  EXPECT_EQ(c.CarrierFields, (std::map<std::string, bool>{{"lastname", true}, {"Ab]c", true}, {"unit", false}}));
  EXPECT_EQ(c.EntranceFields, (std::map<std::string, bool>{{"location", true}}));
  EXPECT_EQ(c.Report.CustomerName, "ACME");
}

TEST(DecodeConfig, IntegerForms) {
  struct Case { const char* text; int64_t want; };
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
  Result<Config> r = decode(R"(query: &q
  gobackdays: 14
  showDoors: true
smtp:
  smtphost: &h mail
  sendfrom: *h
doors: [*h]
)");
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(r.value().SMTP.SendFrom, "mail");
  EXPECT_EQ(r.value().Doors, std::vector<std::string>{"mail"});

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
  std::string text = "query:\n  <<:\n    - &a0 {gobackdays: 5}\n    - &b0 {gobackdays: 6, requireddays: 2}\n";
  for (int i = 1; i <= levels; ++i) {
    const std::string second = twice ? fmt::format("*a{}", i - 1) : fmt::format("*b{}", i - 1);
    text += fmt::format("    - &a{} {{<<: [*a{}, {}]}}\n", i, i - 1, second);
    text += fmt::format("    - &b{} {{<<: [*b{}, *a{}]}}\n", i, i - 1, i - 1);
  }
  return text;
}

TEST(DecodeConfig, MergeLaddersAreExpandedOncePerMapping) {
  for (bool twice : {false, true}) {
    SCOPED_TRACE(twice);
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
  for (int i = 0; i < 101; ++i) text += fmt::format("    - {{<<: *m, own{}: true}}\n", i);
  const std::string err = errorOf(text);
  EXPECT_EQ(err.rfind("yaml: line ", 0), 0u) << err;
  EXPECT_NE(err.find(": map merges expand to more than 100000 entries"), std::string::npos) << err;
}

TEST(DecodeConfig, OnlyTheFirstDocumentIsRead) {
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
    for (char16_t u : std::u16string(u"smtp:\n  smtphost: h\u00e9\n")) {
      const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      utf16 += le ? std::string{lo, hi} : std::string{hi, lo};
    }
    r = decode(utf16);
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    EXPECT_EQ(r.value().SMTP.Host, "h\u00e9") << (le ? "LE" : "BE");
  }
}

TEST(DecodeConfig, ErrorTexts) {
  struct Case { const char* name; const char* text; const char* want; };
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

TEST(DecodeConfig, SyntaxErrorNamesItsLine) {
  const std::string err = errorOf("query:\n  gobackdays: 7\n doors: [a, b\n");
  EXPECT_EQ(err.rfind("yaml: line ", 0), 0u) << err;
  EXPECT_EQ(err.find("unmarshal"), std::string::npos) << err;
}

TEST(DecodeConfig, DocumentMarkerAloneIsAnEmptyConfiguration) {
  Result<Config> r = decode("---\n");
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_TRUE(r.value().Database.ConnectionString.empty());
}

TEST(LoadConfig, ValidationOrderAndWrappedErrors) {
  testing::TempDir dir;
  struct Case { const char* name; const char* text; const char* want; };
  const Case cases[] = {
      {"no connection string reported before SMTP", "smtp:\n  smtpport: 25\n",
       "database 'connectionstring' missing in config"},
      {"port 0", "database: {connectionstring: x}\nsmtp: {smtphost: h, smtpport: 0, sendfrom: f, sendto: t}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"port missing", "database: {connectionstring: x}\nsmtp: {smtphost: h, sendfrom: f, sendto: t}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"sendto missing", "database: {connectionstring: x}\nsmtp: {smtphost: h, smtpport: 25, sendfrom: f}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"smtphost missing", "database: {connectionstring: x}\nsmtp: {smtpport: 25, sendfrom: f, sendto: t}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"sendfrom missing", "database: {connectionstring: x}\nsmtp: {smtphost: h, smtpport: 25, sendto: t}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
      {"user and password may be absent",
       "database: {connectionstring: x}\nsmtp: {smtphost: h, smtpport: 25, sendfrom: f, sendto: t}\n", "OK"},
      {"only a document marker", "---\n", "database 'connectionstring' missing in config"},
  };
  for (const auto& c : cases) {
    dir.write("config.yaml", c.text);
    Result<Config> r = loadConfig(dir.file("config.yaml"));
    EXPECT_EQ(r.ok() ? "OK" : r.status().message(), c.want) << c.name;
  }

  dir.write("config.yaml", "");
  Result<Config> r = loadConfig(dir.file("config.yaml"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "error decoding config YAML from '" + dir.file("config.yaml") + "': EOF");
  ASSERT_NE(r.status().cause(), nullptr);
  EXPECT_EQ(r.status().cause()->message(), "EOF");

  r = loadConfig(dir.file("missing.yaml"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message().rfind("error opening config file '" + dir.file("missing.yaml") + "': open ", 0), 0u)
      << r.status().message();
}

}  // namespace
}  // namespace marvok
