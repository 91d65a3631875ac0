/*
 * Keeps compiled programs in a vector ordered oldest first, keyed by script text and limits. Take
 * searches from the newest end and removes the match, handing ownership to the caller; Put appends
 * a program and trims the oldest beyond Capacity.
 */
#include "webapp/calcprograms.h"

#include <functional>
#include <utility>

namespace webapp {

std::unique_ptr<cs::TProgram> TCalcPrograms::Take(std::string_view script, const TScriptLimits& limits) {
  const size_t hash = std::hash<std::string_view>{}(script);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->hash != hash || it->limits != limits || it->script != script) continue;
    std::unique_ptr<cs::TProgram> program = std::move(it->program);
    // std::next(it).base() is the forward iterator to the element the reverse iterator points at.
    entries_.erase(std::next(it).base());
    return program;
  }
  return nullptr;
}

void TCalcPrograms::Put(std::string script, const TScriptLimits& limits, std::unique_ptr<cs::TProgram> program) {
  if (Capacity == 0) return;
  const size_t hash = std::hash<std::string_view>{}(script);
  entries_.push_back(Entry{hash, std::move(script), limits, std::move(program)});
  // With Capacity 16 and 17 entries, only the first (oldest) entry is erased.
  if (entries_.size() > Capacity) entries_.erase(entries_.begin(), entries_.end() - static_cast<ptrdiff_t>(Capacity));
}

}  // namespace webapp
