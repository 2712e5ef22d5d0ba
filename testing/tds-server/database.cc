#include "database.h"

#include "sqlite_ext.h"

namespace tdsserver {

marvok::Result<std::unique_ptr<Database>> Database::open(bool caseSensitive) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return marvok::Status::Error("cannot open SQLite: " + msg);
  }
  std::unique_ptr<Database> out(
      new Database(db, std::make_unique<DateFormat>(DateFormat::Mdy), std::make_unique<bool>(caseSensitive)));
  if (registerExtensions(db, out->dateFormat_.get(), out->caseSensitive_.get()) != SQLITE_OK)
    return marvok::Status::Error(std::string("cannot register SQLite extensions: ") + sqlite3_errmsg(db));
  // The sorts and temporary tables of a large statement stay in memory like
  // the database itself, instead of going through temporary files.
  if (auto st = out->exec("PRAGMA temp_store = MEMORY"); !st.ok()) return st;
  // A sort that outgrows the page cache is cut into sorted runs that are
  // merged afterwards; with room for a large site's sorts each is one run.
  if (auto st = out->exec("PRAGMA cache_size = -524288"); !st.ok()) return st;
  if (auto st = out->exec("PRAGMA temp.cache_size = -524288"); !st.ok()) return st;
  return out;
}

Database::~Database() { sqlite3_close(db_); }

marvok::Status Database::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    return marvok::Status::Error(msg);
  }
  return marvok::Status::OK();
}

std::string declTypeFor(const SqlType& t) {
  // SQLite takes only numbers as type arguments: (max) travels as (-1).
  std::string name = typeName(t);
  if (auto at = name.find("(max)"); at != std::string::npos) name.replace(at, 5, "(-1)");
  if (t.nullable) return name;
  auto open = name.find('(');
  if (open == std::string::npos) return name + "_nn";
  return name.substr(0, open) + "_nn" + name.substr(open);
}

std::optional<SqlType> typeFromDecl(const char* decl) {
  if (!decl) return std::nullopt;
  std::string s = decl;
  bool notNull = false;
  if (auto at = s.find("_nn"); at != std::string::npos) {
    s.erase(at, 3);
    notNull = true;
  }
  if (auto at = s.find("(-1)"); at != std::string::npos) s.replace(at, 4, "(max)");
  auto t = parseSqlType(s);
  if (t) t->nullable = !notNull;
  return t;
}

}  // namespace tdsserver
