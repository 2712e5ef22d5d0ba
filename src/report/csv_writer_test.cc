#include "report/csv_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvok {
namespace {

std::string oneRecord(const std::vector<std::string>& fields) {
  std::string out;
  CsvWriter w(&out);
  EXPECT_TRUE(w.writeRecord(fields).ok());
  EXPECT_TRUE(w.error().ok());
  return out;
}

TEST(CsvWriterTest, QuotesAFieldOnlyWhenASpreadsheetWouldMisreadIt) {
  struct Case {
    const char* name;
    std::string field;
    std::string written;  // without the record end
  };
  const Case cases[] = {
      {"plain", "Jansen", "Jansen"},
      {"empty", "", ""},
      {"comma alone", ",", ","},
      {"inner space", "van Dijk", "van Dijk"},
      {"leading space", " Jansen", "\" Jansen\""},
      {"leading tab (also a formula start)", "\tJansen", "\"'\tJansen\""},
      {"leading U+00A0", "\u00A0Jansen", "\"\u00A0Jansen\""},
      {"leading U+0085", "\u0085x", "\"\u0085x\""},
      {"leading U+2009", "\u2009x", "\"\u2009x\""},
      {"leading U+3000", "\u3000x", "\"\u3000x\""},
      {"leading U+200B is not white space", "\u200Bx", "\u200Bx"},
      {"trailing space only", "Jansen ", "Jansen "},
      {"semicolon inside", "R&D; Lab", "\"R&D; Lab\""},
      {"quote inside", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"only a quote", "\"", "\"\"\"\""},
      {"line feed kept as is", "a\nb", "\"a\nb\""},
      {"carriage return kept as is", "a\rb", "\"a\rb\""},
      {"backslash dot", "\\.", "\"\\.\""},
      {"backslash dot with more", "\\.x", "\\.x"},
      {"invalid UTF-8 first byte", "\xC2x", "\xC2x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oneRecord({c.field}), c.written + "\n") << c.name;
    if (!csvFieldStartsFormula(c.field)) {
      EXPECT_EQ(csvFieldNeedsQuotes(c.field), c.written != c.field) << c.name;
    }
  }
}

// A field a spreadsheet would evaluate is written with a leading apostrophe
// inside quotes; plain decimal numbers and everything else stay as they are.
TEST(CsvWriterTest, AFieldThatWouldStartAFormulaIsWrittenAsTextWithAnApostrophe) {
  struct Case {
    std::string field;
    std::string written;  // without the record end
  };
  const Case cases[] = {
      {"=1+1", "\"'=1+1\""},
      {"=HYPERLINK(\"http://x.example\",\"y\")", "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"y\"\")\""},
      {"+Vos", "\"'+Vos\""},
      {"-Smit", "\"'-Smit\""},
      {"@Meijer", "\"'@Meijer\""},
      {"\tx", "\"'\tx\""},
      {"\rx", "\"'\rx\""},
      {"=a;b", "\"'=a;b\""},
      {"-", "\"'-\""},
      {"+", "\"'+\""},
      {"-1e5", "\"'-1e5\""},
      {"-1.", "\"'-1.\""},
      {"-.5", "\"'-.5\""},
      {"+1,5", "\"'+1,5\""},
      {"--1", "\"'--1\""},
      {"-7 ", "\"'-7 \""},
      // plain decimal numbers are not formulas
      {"-7", "-7"},
      {"+42", "+42"},
      {"-0.25", "-0.25"},
      {"+10.5", "+10.5"},
      // only the first character counts
      {"a=b", "a=b"},
      {"1-2", "1-2"},
      {"Jan-Piet", "Jan-Piet"},
      {" =1", "\" =1\""},
      {"00114", "00114"},
      {"1E5", "1E5"},
      {"'=1", "'=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oneRecord({c.field}), c.written + "\n") << c.field;
    EXPECT_EQ(csvFieldStartsFormula(c.field), c.written.rfind("\"'", 0) == 0) << c.field;
  }
}

TEST(CsvWriterTest, SeparatesFieldsAndEndsEveryRecordWithALineFeed) {
  std::string out = "kept;\n";  // the writer appends, it never rewrites
  CsvWriter w(&out);
  ASSERT_TRUE(w.writeRecord({"a", "", "b;c", ""}).ok());
  ASSERT_TRUE(w.writeRecord({"", "x"}).ok());
  ASSERT_TRUE(w.writeRecord({"\u00e9t\u00e9"}).ok());
  EXPECT_TRUE(w.error().ok());
  // The first record's empty last field shows as the ";" right before its line feed.
  EXPECT_EQ(out, "kept;\na;;\"b;c\";\n;x\n\u00e9t\u00e9\n");
}

}  // namespace
}  // namespace marvok
