/*
 * Reduces unit names to one comparison key and collects the configured names in a set of such
 * keys.
 */
#include "config/unit_match.h"

#include "base/text.h"

namespace marvok {

std::string unitKey(std::string_view unit) { return foldCase(trimSpace(unit)); }

UnitSet::UnitSet(const std::vector<std::string>& units) {
  for (const std::string& u : units) add(u);
}

UnitSet configuredUnits(const Config& cfg) {
  // Names that differ only in case or outer spaces share a key, so repeats across entries
  // collapse.
  UnitSet set(cfg.Report.Units);
  for (const DistributionEntry& e : cfg.Distribution)
    for (const std::string& u : e.Units) set.add(u);
  return set;
}

bool unitFieldEnabled(const std::map<std::string, bool>& carrierFields) {
  for (const auto& [name, on] : carrierFields)
    if (on && lowerUnicode(name) == "unit") return true;
  return false;
}

}  // namespace marvok
