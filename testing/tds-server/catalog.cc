#include "catalog.h"

#include "lexer.h"

namespace tdsserver {

const Column* Table::find(const std::string& column) const {
  std::string key = lowerAscii(column);
  for (const auto& c : columns)
    if (lowerAscii(c.name) == key) return &c;
  return nullptr;
}

void Catalog::add(Table t) {
  std::string key = lowerAscii(t.name);
  tables_.emplace(key, std::move(t));
}

const Table* Catalog::find(const std::string& name) const {
  auto it = tables_.find(lowerAscii(name));
  return it == tables_.end() ? nullptr : &it->second;
}

}  // namespace tdsserver
