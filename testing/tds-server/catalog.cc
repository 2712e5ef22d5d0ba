/*
 * Keeps tables under their lower-case names, so look-ups ignore letter case while the declared
 * spelling stays available for checkCase to compare.
 */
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
  // The key is taken before the table is moved from.
  std::string key = lowerAscii(t.name);
  tables_.emplace(key, std::move(t));
}

const Table* Catalog::find(const std::string& name) const {
  auto it = tables_.find(lowerAscii(name));
  return it == tables_.end() ? nullptr : &it->second;
}

std::optional<SqlError> Catalog::checkCase(const std::vector<Token>& t, size_t b, size_t e) const {
  for (size_t i = b; i < e; ++i) {
    if (t[i].type != Tok::Ident && t[i].type != Tok::QuotedIdent) continue;
    const std::string& name = t[i].text;
    const Table* table = find(name);
    if (table && table->name != name) return SqlError{208, "Invalid object name '" + name + "'."};
    bool other = false, exact = false;
    for (const auto& [key, tab] : tables_) {
      const Column* c = tab.find(name);
      // An exact match in one table is enough: with columns Name and name in different tables,
      // both spellings pass, but NAME gives error 207.
      if (c) (c->name == name ? exact : other) = true;
    }
    if (other && !exact) return SqlError{207, "Invalid column name '" + name + "'."};
  }
  return std::nullopt;
}

}  // namespace tdsserver
