// Reading a log written with the time prefix back into its entries.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace webapp {

// The texts of "h:nn:ss-text" CR LF entries (the hour has one or two
// digits); nothing when any line lacks the prefix or the CR LF.
std::optional<std::vector<std::string>> TimedEntries(const std::string& log);

}  // namespace webapp
