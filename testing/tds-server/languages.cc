/*
 * Both lookups fold their input to lower case, compare it with a fixed set of spellings and return
 * nullopt when nothing matches, so the caller decides what an unknown name means. The match is
 * exact otherwise: no trimming and no prefixes.
 */
#include "languages.h"

#include "lexer.h"

namespace tdsserver {

std::optional<Language> findLanguage(std::string_view name) {
  struct Entry {
    const char* name;
    const char* alias;
    DateFormat format;
  };
  // sys.syslanguages' names and date formats, for the languages of the
  // sites this server stands in for.
  static const Entry kLanguages[] = {
      {"us_english", "English", DateFormat::Mdy}, {"British", "British English", DateFormat::Dmy},
      {"Deutsch", "German", DateFormat::Dmy},     {"Français", "French", DateFormat::Dmy},
      {"Nederlands", "Dutch", DateFormat::Dmy},   {"Italiano", "Italian", DateFormat::Dmy},
      {"Español", "Spanish", DateFormat::Dmy},    {"Dansk", "Danish", DateFormat::Dmy},
      {"polski", "Polish", DateFormat::Dmy},      {"Svenska", "Swedish", DateFormat::Ymd},
      {"magyar", "Hungarian", DateFormat::Ymd},
  };
  const std::string wanted = lowerAscii(name);
  for (const Entry& e : kLanguages) {
    // Either spelling matches, but the result carries the first one: "GERMAN" folds to "german",
    // matches the alias and comes back as "Deutsch" with Dmy.
    if (wanted == lowerAscii(e.name) || wanted == lowerAscii(e.alias)) return Language{e.name, e.format};
  }
  return std::nullopt;
}

std::optional<DateFormat> parseDateFormat(std::string_view text) {
  const std::string t = lowerAscii(text);
  if (t == "mdy") return DateFormat::Mdy;
  if (t == "dmy") return DateFormat::Dmy;
  if (t == "ymd") return DateFormat::Ymd;
  return std::nullopt;
}

}  // namespace tdsserver
