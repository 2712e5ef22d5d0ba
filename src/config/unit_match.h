// Which carriers a report with a set of units lists: the one place where a
// carrier's unit is matched against configured unit names. The match is made
// here rather than in SQL, so that the database's collation (case-sensitive
// or not, trailing spaces or not) cannot give another answer than the
// program does for present and absent carriers alike.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace marvok {

// The form two unit names are compared in: white space trimmed at both ends,
// then Unicode case folding ("  Sales " and "SALES" are the same unit).
std::string unitKey(std::string_view unit);

// A set of configured unit names.
class UnitSet {
 public:
  UnitSet() = default;
  explicit UnitSet(const std::vector<std::string>& units);

  void add(std::string_view unit) { keys_.insert(unitKey(unit)); }
  // True when the carrier's unit display text is one of the set's units.
  bool contains(std::string_view carrierUnit) const { return keys_.count(unitKey(carrierUnit)) > 0; }
  bool empty() const { return keys_.empty(); }

 private:
  std::set<std::string, std::less<>> keys_;
};

// Every unit the configuration names: report.units and each distribution
// entry's units.
UnitSet configuredUnits(const Config& cfg);

// The carrier field that holds the unit, as config.yaml names it: "unit" in
// any case under carrierfields, enabled.
bool unitFieldEnabled(const std::map<std::string, bool>& carrierFields);

}  // namespace marvok
