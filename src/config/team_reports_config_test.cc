// report.units, report.includeabsent and distribution: what is read, and
// every mistake refused naming its line.
#include <gtest/gtest.h>

#include <sstream>

#include "config/load_config.h"
#include "config/unit_match.h"
#include "support/decode_text.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

using testing::decode;
using testing::errorOf;

const char* kUnitField = "carrierfields: {unit: true}\n";

// Decodes one configuration twice, changing only the units of the second entry, to show first a
// refusal and then the values and line numbers that are kept.
TEST(TeamReportsConfig, ReadsTheUnitsTheEntriesAndTheirLines) {
  // Two entries; the second's units as given.
  const auto withLabUnits = [](const std::string& units) {
    return decode(std::string(kUnitField) +
                  "report:\n"
                  "  units: [Sales, \"Research, Lab\"]\n"
                  "  includeabsent: true\n"
                  "distribution:\n"
                  "  - name: sales-team\n"
                  "    units:\n"
                  "      - \" sales \"\n"
                  "    sendto: a@x.example; b@x.example\n"
                  "  - {name: lab, units: " + units + ", sendto: c@x.example}\n");
  };
  Result<Config> r = withLabUnits("[research, lab]");
  ASSERT_FALSE(r.ok());  // "research" and "lab" are two units, neither of report.units
  EXPECT_NE(r.status().message().find("line 10: distribution entry \"lab\": unit \"research\" is not one of "
                                      "report.units"),
            std::string::npos)
      << r.status().message();

  // The quotes make this one unit with a comma inside. It differs from "Research, Lab" in case
  // only, so it counts as one of report.units.
  r = withLabUnits("[\"research, LAB\"]");
  ASSERT_TRUE(r.ok()) << r.status().message();
  const Config& c = r.value();
  EXPECT_EQ(c.Report.Units, (std::vector<std::string>{"Sales", "Research, Lab"}));
  EXPECT_EQ(c.Report.UnitsLine, 3);
  EXPECT_TRUE(c.Report.IncludeAbsent);
  ASSERT_EQ(c.Distribution.size(), 2u);
  EXPECT_EQ(c.Distribution[0].Name, "sales-team");
  // Names are stored as written, spaces included. Trimming and case folding happen only when units
  // are compared, which is why " sales " is accepted beside "Sales".
  EXPECT_EQ(c.Distribution[0].Units, (std::vector<std::string>{" sales "}));
  EXPECT_EQ(c.Distribution[0].UnitLines, (std::vector<int>{8}));
  EXPECT_EQ(c.Distribution[0].SendTo, "a@x.example; b@x.example");
  EXPECT_EQ(c.Distribution[0].Line, 6);
  EXPECT_EQ(c.Distribution[1].Units, (std::vector<std::string>{"research, LAB"}));
  EXPECT_EQ(c.Distribution[1].Line, 10);
}

// Each case is a small text with a mistake in it and a fragment that the error must contain,
// mostly with the line number. The error may hold further lines, so a case does not prove that its
// mistake is the only one reported.
TEST(TeamReportsConfig, MistakesAreRefusedNamingTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;  // one line of the errors
  };
  const std::string u = kUnitField;
  const Case cases[] = {
      {"units without the unit field", "report:\n  units: [Sales]\n",
       "line 2: report.units needs the carrier field unit: set 'unit: true' under carrierfields"},
      {"the unit field switched off", "carrierfields: {Unit: false}\nreport:\n  units: [Sales]\n",
       "line 3: report.units needs the carrier field unit"},
      {"an empty unit name", u + "report:\n  units: [Sales, \"  \"]\n", "line 3: report.units: a unit name is empty"},
      {"a null unit name", u + "report:\n  units:\n    - Sales\n    - ~\n", "line 5: a unit name is empty"},
      {"units not a list", u + "report:\n  units: Sales\n", "line 3: cannot unmarshal !!str `Sales` into []string"},
      {"includeabsent without units",
       u + "report:\n  includeabsent: true\n",
       "line 3: report.includeabsent needs a set of units (report.units or distribution entries): the carrier "
       "table also holds visitors and contractors"},
      {"includeabsent not a truth value", u + "report:\n  includeabsent: maybe\n",
       "line 3: cannot unmarshal !!str `maybe` into bool"},
      {"distribution without the unit field", "distribution:\n  - {name: a, units: [X], sendto: a@x}\n",
       "line 1: distribution needs the carrier field unit"},
      {"distribution not a list", u + "distribution: {name: a}\n",
       "line 2: cannot unmarshal !!map into []DistributionEntry"},
      {"an unknown key in an entry", u + "distribution:\n  - {name: a, units: [X], sendto: a@x, cc: b@x}\n",
       "line 3: field cc not found in type DistributionEntry"},
      {"no name", u + "distribution:\n  - {units: [X], sendto: a@x}\n", "line 3: distribution entry has no name"},
      {"an empty entry", u + "distribution:\n  -\n", "distribution entry has no name"},
      {"a name with a space", u + "distribution:\n  - {name: \"Sales team\", units: [X], sendto: a@x}\n",
       "line 3: distribution entry name \"Sales team\" may hold only letters A-Z and a-z, digits and '-' (at most "
       "64 characters)"},
      {"a name with a path", u + "distribution:\n  - {name: ../x, units: [X], sendto: a@x}\n",
       "may hold only letters"},
      {"a name with an accent", u + "distribution:\n  - {name: Zoë, units: [X], sendto: a@x}\n",
       "may hold only letters"},
      {"a repeated name, in another case",
       u + "distribution:\n  - {name: ops, units: [X], sendto: a@x}\n  - {name: OPS, units: [Y], sendto: b@x}\n",
       "line 4: distribution entry name \"OPS\" is repeated (first on line 3)"},
      {"empty units", u + "distribution:\n  - {name: a, units: [], sendto: a@x}\n",
       "line 3: distribution entry \"a\" has no units"},
      {"units missing", u + "distribution:\n  - {name: a, sendto: a@x}\n",
       "line 3: distribution entry \"a\" has no units"},
      {"an empty unit in an entry", u + "distribution:\n  - {name: a, units: [\"\"], sendto: a@x}\n",
       "line 3: distribution entry \"a\": a unit name is empty"},
      {"no address", u + "distribution:\n  - {name: a, units: [X], sendto: \" ; ;\"}\n",
       "line 3: distribution entry \"a\" has no address in sendto (separate several with ';')"},
      {"an address list with a comma", u + "distribution:\n  - {name: a, units: [X], sendto: \"a@x.example, b@x.example\"}\n",
       "line 3: distribution sendto: 'a@x.example, b@x.example' has a comma: separate addresses with ';'"},
      {"an address without a domain", u + "distribution:\n  - {name: a, units: [X], sendto: lead}\n",
       "line 3: distribution sendto: "},
      {"a unit name with a no-break space", u + "report:\n  units: [\"Sales\u00a0Team\"]\n",
       "line 3: unit name 'Sales<U+00A0>Team' has U+00A0 (a no-break space)"},
      {"a unit name with a zero-width space", u + "distribution:\n  - {name: a, units: [\"Ops\u200b\"], sendto: a@x.example}\n",
       "line 3: unit name 'Ops<U+200B>' has U+200B"},
      {"sendto missing", u + "distribution:\n  - {name: a, units: [X]}\n",
       "line 3: distribution entry \"a\" has no address in sendto"},
      {"a unit outside report.units",
       u + "report:\n  units: [Sales]\ndistribution:\n  - name: a\n    units:\n      - sales\n      - Ops\n"
           "    sendto: a@x\n",
       "line 8: distribution entry \"a\": unit \"Ops\" is not one of report.units"},
  };
  for (const Case& c : cases) {
    const std::string err = errorOf(c.text);
    EXPECT_NE(err.find(c.want), std::string::npos) << c.name << ": " << err;
    // rfind with position 0 can match only at the start, so this asks for the header as a prefix.
    // It holds for broken rules as well as for values of the wrong type.
    EXPECT_EQ(err.rfind("yaml: unmarshal errors:", 0), 0u) << c.name << ": " << err;
  }
}

// Tests both sides of the limit with one text: one entry too many, then exactly the limit.
TEST(TeamReportsConfig, EntriesAreBounded) {
  std::string text = std::string(kUnitField) + "distribution:\n";
  // The <= writes one entry more than the limit, 26 for a limit of 25. The names e0 to e25 differ,
  // so the rule against repeated names stays out of play.
  for (size_t i = 0; i <= kMaxDistributionEntries; ++i)
    text += "  - {name: e" + std::to_string(i) + ", units: [X], sendto: a@x}\n";
  EXPECT_NE(errorOf(text).find("line 2: distribution has 26 entries, more than the 25 one run mails"),
            std::string::npos)
      << errorOf(text);
  // Cuts the text from the start of its last entry, which leaves 25 entries. That must decode, as
  // the limit itself is allowed.
  text.erase(text.rfind("  - "));
  EXPECT_EQ(errorOf(text), "OK");
}

// smtp.sendto may name nobody once the distribution has readers; without
// a distribution it is required as before.
TEST(TeamReportsConfig, SendToMayBeEmptyOnlyWithADistribution) {
  testing::TempDir dir;
  // Supplies the connection string and the unit field, so that sendto is the one thing that can
  // fail in the cases below.
  const std::string base = "database: {connectionstring: x}\ncarrierfields: {unit: true}\n";
  const std::string entry = "distribution:\n  - {name: a, units: [X], sendto: a@x}\n";
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  // A sendto of " ; " holds separators but no address and is treated like an empty or absent one.
  // The last case drops the distribution entry, and the same absent sendto becomes an error.
  const Case cases[] = {
      {"absent", base + entry + "smtp: {smtphost: h, smtpport: 25, sendfrom: f@x.example}\n", "OK"},
      {"empty", base + entry + "smtp: {smtphost: h, smtpport: 25, sendfrom: f@x.example, sendto: \"\"}\n", "OK"},
      {"only separators", base + entry + "smtp: {smtphost: h, smtpport: 25, sendfrom: f@x.example, sendto: \" ; \"}\n", "OK"},
      {"absent without a distribution", base + "smtp: {smtphost: h, smtpport: 25, sendfrom: f@x.example}\n",
       "required SMTP fields (host, port, sendfrom, sendto) missing in config"},
  };
  for (const Case& c : cases) {
    // These cases go through a real file and loadConfig, because the check for required fields is
    // not part of plain decoding: the texts of the test above have no smtp section and still give
    // "OK".
    dir.write("config.yaml", c.text);
    Result<Config> r = loadConfig(dir.file("config.yaml"));
    // The whole message is compared here, not a fragment, with "OK" standing for success.
    EXPECT_EQ(r.ok() ? "OK" : r.status().message(), c.want) << c.name;
  }
}

// The one match of a carrier's unit: trimmed, case folded, nothing else.
TEST(UnitMatch, TrimmedAndCaseFolded) {
  struct Case {
    const char* configured;
    const char* carrier;
    bool match;
  };
  // Simple folding maps one character to one character, so "ß" never equals "ss", while capital
  // "ẞ" and "ß" do meet. White space is trimmed at the ends only: "Sa les" stays different from
  // "Sales".
  const Case cases[] = {
      {"Sales", "sales", true},
      {"Sales", "  SALES\t", true},
      {"Research, Lab", "research, lab", true},
      {"Straße", "STRASSE", false},  // simple folding: no ß -> ss
      {"ẞ-Team", "ß-team", true},
      {"ΟΔΟΣ", "οδος", true},
      {"οδοσ", "οδος", true},  // final sigma folds to sigma
      {"µ-Lab", "μ-lab", true},  // micro sign and mu
      {"Cyrillic Отдел", "CYRILLIC ОТДЕЛ", true},
      {"Sales", "Sales 2", false},
      {"Sales", "Sa les", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    const UnitSet set(std::vector<std::string>{c.configured});
    EXPECT_EQ(set.contains(c.carrier), c.match) << c.configured << " / " << c.carrier;
  }
  // A set without units does not match even an empty unit, whereas the last case above matches
  // because an empty name was added to its set.
  EXPECT_FALSE(UnitSet().contains(""));
}

}  // namespace
}  // namespace marvok
