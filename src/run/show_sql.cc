#include "run/show_sql.h"

#include <fmt/format.h>

#include <iostream>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "config/load_config.h"
#include "db/sql_param.h"
#include "db/statements.h"
#include "db/utf16.h"

namespace marvok {

namespace {

// A T-SQL Unicode string literal: N'...' with every quote doubled.
std::string nLiteral(const std::string& text) {
  std::string out = "N'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

struct Param {
  std::string declaration;  // "@p1 nvarchar(12)"
  std::string value;        // the literal, a placeholder literal or a variable
  std::string note;         // where a placeholder's value comes from
  std::string shown;        // for the comment, when not the value itself
  std::string declare;      // the DECLARE of the variable the value names
};

// One statement: what it is for, the text as sent, and the call that sends
// it as the program does (sp_executesql, so the plan is the program's).
void printStatement(std::string& out, int number, int total, const std::string& title, const std::string& sql,
                    const std::vector<Param>& params) {
  out += fmt::format("-- [{}/{}] {}\n", number, total, title);
  std::string declarations;
  for (const Param& p : params) {
    if (!declarations.empty()) declarations += ", ";
    declarations += p.declaration;
  }
  for (const Param& p : params) {
    out += fmt::format("--   {} = {}{}\n", p.declaration, p.shown.empty() ? p.value : p.shown,
                       p.note.empty() ? "" : "  -- " + p.note);
  }
  // In a comment, so that the whole file runs in SSMS as it stands.
  out += "/* The statement as sent:\n";
  out += sql + "\n*/\n";
  out += "-- As the program sends it (SSMS: Include Actual Execution Plan, then run):\n";
  for (const Param& p : params)
    if (!p.declare.empty()) out += p.declare + "\n";
  out += "EXEC sp_executesql\n    " + nLiteral(sql);
  if (!params.empty()) out += ",\n    " + nLiteral(declarations);
  for (const Param& p : params) out += ",\n    " + p.declaration.substr(0, p.declaration.find(' ')) + " = " + p.value;
  out += ";\nGO\n\n";
}

// The names as the run sends them, joined by the separator character. A
// parameter of sp_executesql takes no expression, so the value is built in
// a variable, where NCHAR(31) writes the separator that cannot be typed.
Param namesParam(int n, const std::vector<std::string>& names, const std::string& variable) {
  const SqlParam p = SqlParam::Text(joinNames(names));
  std::string built;
  for (const std::string& name : names) {
    if (!built.empty()) built += std::string(" + ") + kNameSeparatorSQL + " + ";
    built += nLiteral(name);
  }
  if (built.empty()) built = "N''";
  return {fmt::format("@p{} {}", n, p.Declaration()), variable, "",
          fmt::format("{} (the names, separated by {})", nLiteral(join(names, ", ")), kNameSeparatorSQL),
          fmt::format("DECLARE {} {} = {};", variable, p.Declaration(), built)};
}

Param windowParam(int n, const ZonedTime& t) {
  const SqlParam p = SqlParam::DateTimeOffset(t);
  return {fmt::format("@p{} {}", n, p.Declaration()), nLiteral(fromUTF16(p.text)), "", "", ""};
}

// A value a run reads from the database: a literal to replace, declared as
// wide as any such list that still goes as a sized nvarchar.
Param placeholderParam(int n, const std::string& what, const std::string& from) {
  return {fmt::format("@p{} nvarchar(4000)", n), nLiteral("<" + what + ">"),
          "replace with " + from + "; the program declares nvarchar(<its length>), nvarchar(max) beyond 4000", "",
          ""};
}

}  // namespace

std::string showSqlText(const Config& cfg, const ZonedTime& startDate, const ZonedTime& endDateExclusive) {
  std::string out;
  out += "-- marvok-report --show-sql: the statements of a run against [aeosdb], read-only.\n";
  out += fmt::format("-- Window: {} to {} (exclusive), local midnights with their offsets.\n",
                     formatRFC3339(startDate), formatRFC3339(endDateExclusive));
  out += "-- Nothing here connected to the database; values a run reads from it are placeholders in <...>.\n\n";

  // The carriers without activity are read only when the report lists them.
  const int total = cfg.Report.IncludeAbsent ? 4 : 3;
  printStatement(out, 1, total, "Target door lookup: the IDs of the configured doors", doorLookupSQL(),
                 {namesParam(1, cfg.Doors, "@doornames")});

  const EntranceSelect entrance = entranceSelect(cfg.EntranceFields);
  printStatement(out, 2, total, "Daily activity: one row per carrier and day with a target-door event", activitySQL(entrance),
                 {windowParam(1, startDate), windowParam(2, endDateExclusive),
                  placeholderParam(3, "door IDs, e.g. 101,102", "the objectid values statement 1 returns, joined by \",\"")});

  printStatement(out, 3, total, "Carrier details of the carriers statement 2 found", carrierSQL(carrierSelectList(cfg.CarrierFields)),
                 {placeholderParam(1, "carrier IDs, e.g. 1001,1002",
                                   "the carrierid values statement 2 returns, joined by \",\"")});
  if (cfg.Report.IncludeAbsent) {
    printStatement(out, 4, total,
                   "The carriers that are not removed: those of the configured units without activity are listed "
                   "too (the program matches the units)",
                   activeCarriersSQL(carrierSelectList(cfg.CarrierFields)), {});
  }
  return out;
}

int runShowSql(const RunOptions& opts) {
  std::ostream& out = opts.out ? *opts.out : std::cout;
  std::ostream& err = opts.err ? *opts.err : std::cerr;
  // Loading logs its steps; here they would only clutter the script, and
  // the last run's log stays as it is.
  discardLogMessages();
  ConfigNotes notes;
  Result<Config> loaded = loadConfig(inWorkDir(opts.workDir, "config.yaml"), &notes);
  closeLogFile();
  if (!loaded.ok()) {
    err << fmt::format("marvok-report: cannot load config.yaml: {}\n{}", loaded.status().message(),
                       hintBlock(notes.hints));
    err.flush();
    return 1;
  }
  const Config& cfg = loaded.value();
  // The window a run would use now, by the run's own gobackdays rule.
  const int goback = cfg.Query.GoBackDays < 1 || cfg.Query.GoBackDays > 365 ? 7 : static_cast<int>(cfg.Query.GoBackDays);
  const ReportWindow window = reportWindowFor(runDate(opts, opts.now ? opts.now() : std::time(nullptr)), goback);
  out << showSqlText(cfg, window.startDate, window.endDateExclusive);
  out.flush();
  return 0;
}

}  // namespace marvok
