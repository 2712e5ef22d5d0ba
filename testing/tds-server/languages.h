// SQL Server's login languages as far as they change a query's meaning: the
// DATEFORMAT each one sets. A login names its language (FreeTDS sends
// us_english; Microsoft's drivers send none unless the connection string
// names one, and the login's default language applies).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "value.h"

namespace tdsserver {

struct Language {
  std::string name;  // as SQL Server names it in sys.syslanguages
  DateFormat dateFormat = DateFormat::Mdy;
};

// By name or English alias, case-insensitively: "british", "Deutsch",
// "German", "us_english", "English".
std::optional<Language> findLanguage(std::string_view name);

// "mdy", "dmy" or "ymd" (as SET DATEFORMAT takes them).
std::optional<DateFormat> parseDateFormat(std::string_view text);

}  // namespace tdsserver
