// The query section: the window, the goal and which columns the report
// shows.
#include "config/sections.h"

namespace marvok::config_decode {

using yaml::Node;

namespace {

// The one table serves both decodeQuery and queryKeys, so a key added here is decoded and listed
// at once. Both day counts take what decodeInt accepts: 7.9 becomes 7, and no range is checked at
// this point.
constexpr KeyRule<QueryConfig> kQueryRules[] = {
    {"gobackdays", [](Decoder& d, const Node* v, QueryConfig* q) { d.decodeInt(v, &q->GoBackDays); }},
    {"requireddays", [](Decoder& d, const Node* v, QueryConfig* q) { d.decodeInt(v, &q->RequiredDays); }},
    {"showDoors", [](Decoder& d, const Node* v, QueryConfig* q) { d.decodeBool(v, &q->ShowDoors); }},
    {"showAvgFirstSeen", [](Decoder& d, const Node* v, QueryConfig* q) { d.decodeBool(v, &q->ShowAvgFirstSeen); }},
    {"showLastSeen", [](Decoder& d, const Node* v, QueryConfig* q) { d.decodeBool(v, &q->ShowLastSeen); }},
    {"firstSeenGlobal", [](Decoder& d, const Node* v, QueryConfig* q) { d.decodeBool(v, &q->FirstSeenGlobal); }},
};

}  // namespace

void decodeQuery(Decoder& d, const Node* n, Config* cfg) {
  // The key lines that decodeSection returns are dropped, since no check here ties one key to
  // another.
  d.decodeSection<QueryConfig>(n, "QueryConfig", kQueryRules, &cfg->Query);
}

std::vector<std::string_view> queryKeys() { return keyNames<QueryConfig>(kQueryRules); }

}  // namespace marvok::config_decode
