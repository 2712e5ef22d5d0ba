/*
 * Rewrites result columns and their values for clients whose TDS version lacks the newer types.
 * The type function picks the substitute that goes into the column metadata. The value function
 * has to be given the original type, because the substitute no longer tells which date or time
 * form a stored text has. The lengths set by the one must fit the texts built by the other.
 */
#include "down_level.h"

#include <cstdio>
#include <cstdlib>

namespace tdsserver {

namespace {

bool isDateTimeOfTds73(Kind k) {
  return k == Kind::Date || k == Kind::Time || k == Kind::DateTime2 || k == Kind::DateTimeOffset;
}

// "HH:MM:SS" and, for a scale above 0, "." and that many digits.
std::string clock(int64_t ticks, int scale) {
  const int64_t secs = ticks / 10000000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  std::string out = buf;
  if (scale > 0) {
    // Padded to seven digits and then cut, not rounded: 1234567 ticks at scale 3 give ".123".
    std::snprintf(buf, sizeof buf, "%07lld", static_cast<long long>(ticks % 10000000));
    out += "." + std::string(buf, static_cast<size_t>(scale));
  }
  return out;
}

}  // namespace

SqlType downLevelType(const SqlType& t, const Wire& wire) {
  SqlType out = t;
  if (!wire.hasDateTimeTypes() && isDateTimeOfTds73(t.kind)) {
    // The point counts as a character: scale 7 adds 8, so a time takes 16, a datetime2 27 and a
    // datetimeoffset 34.
    const int fraction = t.scale > 0 ? t.scale + 1 : 0;
    out.kind = Kind::NVarChar;
    out.length = t.kind == Kind::Date             ? 10
                 : t.kind == Kind::Time           ? 8 + fraction
                 : t.kind == Kind::DateTime2      ? 19 + fraction
                                                  : 26 + fraction;
    out.scale = 0;
    return out;
  }
  if (!wire.hasMaxTypes() && (t.length == kMaxLength || t.kind == Kind::Xml)) {
    if (t.kind == Kind::VarChar) out.kind = Kind::Text;
    if (t.kind == Kind::NVarChar || t.kind == Kind::Xml) out.kind = Kind::NText;
    if (t.kind == Kind::VarBinary) out.kind = Kind::Image;
  }
  return out;
}

Value downLevelValue(const SqlType& t, const Value& v) {
  if (!isDateTimeOfTds73(t.kind) || v.type != Value::Type::Text) return v;
  Converted c = castTo(v, t, "nvarchar");  // into the stored form of t
  if (c.error) return v;
  auto p = parseDateTime(c.value.s);
  if (!p) return v;
  int64_t days = p->days, ticks = p->ticks;
  if (t.kind == Kind::DateTimeOffset) {  // stored as UTC: the clock at its offset
    ticks += p->offsetMinutes * 600000000LL;
    while (ticks >= kTicksPerDay) ticks -= kTicksPerDay, ++days;
    while (ticks < 0) ticks += kTicksPerDay, --days;
  }
  std::string text;
  if (t.kind == Kind::Time) {
    text = clock(ticks, t.scale);
  } else {
    text = formatDate(days);
    if (t.kind != Kind::Date) text += " " + clock(ticks, t.scale);
  }
  if (t.kind == Kind::DateTimeOffset) {
    char buf[16];
    // The sign is printed apart from the digits; -30 minutes has 0 hours and would otherwise lose
    // it instead of giving " -00:30".
    const int m = std::abs(p->offsetMinutes);
    std::snprintf(buf, sizeof buf, " %c%02d:%02d", p->offsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
    text += buf;
  }
  return Value::ofText(text);
}

}  // namespace tdsserver
