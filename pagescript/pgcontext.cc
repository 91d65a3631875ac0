#include "pagescript/pgcontext.h"

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "platform/paths/paths.h"
#include "platform/rtl/exceptions.h"

namespace pgs {

TScriptContext::~TScriptContext() {
  // Observers unregister themselves while told; walk a copy.
  const std::vector<TScriptObserver*> observers = observers_;
  for (TScriptObserver* o : observers) o->ScriptDestroying(*this);
}

TFunction& TScriptContext::AdoptFunction(std::unique_ptr<TFunction> fn) {
  if (!RegisterFunction(fn.get()))
    throw Exception("A function with this name (\"" + fn->Name() + "\") is already existing");
  fn->Script = this;
  adopted_.push_back(std::move(fn));
  return *adopted_.back();
}

bool TScriptContext::DropFunction(TFunction* fn) {
  const bool was_registered = UnregisterFunction(fn);
  auto it = std::find_if(adopted_.begin(), adopted_.end(), [fn](const auto& p) { return p.get() == fn; });
  if (it != adopted_.end()) adopted_.erase(it);
  return was_registered;
}

void TScriptContext::AddObserver(TScriptObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void TScriptContext::RemoveObserver(TScriptObserver* observer) { std::erase(observers_, observer); }

void TScriptContext::SetLibraryVariable(std::string_view name, Value value) {
  const std::string upper = UpperName(name);
  for (auto& item : library_items_) {
    if (item->Name == upper) {
      item->SetValue(std::move(value));
      ++bindings_version_;
      return;
    }
  }
  auto item = std::make_unique<TConstant>(upper, std::move(value));
  item->HostGlobal = true;
  library_items_.push_back(std::move(item));
  AddVariable(library_items_.back().get());
  ++bindings_version_;
}

int64_t TScriptContext::NowNs() const {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void TScriptContext::StartRun() {
  ResetLimits();
  deadline_active_ = Timeout > 0;
  if (deadline_active_) deadline_ns_ = NowNs() + int64_t{Timeout} * 1000000000;
}

void TScriptContext::TimeoutElapsed(const TScriptPos& pos) {
  Msgs.AddRuntimeError(pos, "The timeout interval of " + IntText(Timeout) + " second(s) elapsed!");
}

void TScriptContext::StepsExceeded(const TScriptPos& pos) {
  Msgs.AddRuntimeError(pos, "The step limit of " + IntText(static_cast<int64_t>(MaxSteps)) + " calls was exceeded!");
}

void TScriptContext::RecountMemory(size_t size) {
  const uint64_t held = HeldMemory() + size;
  if (held > MaxMemory) throw ERTE(rtl::kOutOfMemoryText);
  recount_at_ = grown_ + (MaxMemory - held);
}

uint64_t TScriptContext::HeldMemory() const {
  uint64_t bytes = 0;
  // An array shared by several variables is counted once.
  std::unordered_set<const TScriptArray*> arrays;
  for (const TDataItem* item : variables_) {
    const Value& v = item->value;
    if (v.kind() == Value::kArray && !arrays.insert(&v.Array()).second) continue;
    bytes += HeldBytes(v);
  }
  return bytes;
}

bool TScriptContext::RegisterFunction(TFunction* fn) {
  if (!function_index_.emplace(fn->Name(), fn).second) return false;
  functions_.push_back(fn);
  ++bindings_version_;
  return true;
}

bool TScriptContext::UnregisterFunction(TFunction* fn) {
  auto it = function_index_.find(fn->Name());
  if (it == function_index_.end() || it->second != fn) return false;
  function_index_.erase(it);
  std::erase(functions_, fn);
  ++bindings_version_;
  return true;
}

TFunction* TScriptContext::FindFunction(std::string_view upper_name) const {
  auto it = function_index_.find(upper_name);
  return it == function_index_.end() ? nullptr : static_cast<TFunction*>(it->second);
}

TDataItem* TScriptContext::FindVariable(std::string_view upper_name) const {
  auto it = variable_index_.find(upper_name);
  return it == variable_index_.end() ? nullptr : static_cast<TDataItem*>(it->second);
}

TDataItem& TScriptContext::AddVariable(std::unique_ptr<TDataItem> item) {
  TDataItem& ref = *item;
  owned_items_.push_back(std::move(item));
  AddVariable(&ref);
  return ref;
}

void TScriptContext::AddVariable(TDataItem* item) {
  variables_.push_back(item);
  variable_index_.emplace(item->Name, item);
}

void TScriptContext::ClearVariables() {
  variables_.clear();
  variable_index_.clear();
  owned_items_.clear();
  for (auto& item : library_items_) AddVariable(item.get());
}

void TScriptContext::RestoreVariables(const std::vector<TDataItem*>& items) {
  variables_ = items;
  variable_index_.clear();
  for (TDataItem* item : variables_) variable_index_.emplace(item->Name, item);
}

void TScriptContext::RemoveVariable(TDataItem* item) {
  std::erase(variables_, item);
  auto it = variable_index_.find(item->Name);
  if (it == variable_index_.end() || it->second != item) return;
  variable_index_.erase(it);
  // A later item of the same name becomes the one found.
  for (TDataItem* other : variables_)
    if (other->Name == item->Name) {
      variable_index_.emplace(other->Name, other);
      break;
    }
}

void TScriptContext::ReportError(const std::string& text) {
  if (Scanner != nullptr)
    Msgs.AddError(Scanner->LastPos(), text);
  else
    Msgs.AddRuntimeError(RunPos, text);
}

std::optional<std::string> TScriptContext::ReadIncludeFile(const std::string& name, std::string& identity) {
  std::optional<std::string> found = paths::FindFile(name);
  if (!found) return std::nullopt;
  const std::string host = paths::ToOs(*found);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(host, ec)) return std::nullopt;
  std::ifstream in(host, std::ios::binary);
  if (!in) return std::nullopt;
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  identity = std::filesystem::weakly_canonical(host, ec).string();
  if (ec) identity = host;
  return JoinLinesCrLf(raw);
}

void TScriptContext::LoadPlugin(const std::string& name) {
  ReportError("Couldn't find plugin file \"" + name + "\"");
}

void TScriptContext::UnloadPlugin(const std::string& name) {
  ReportError("Couldn't find plugin file \"" + name + "\"");
}

void TScriptContext::CheckFileName(std::string_view name) {
  bool bad = name.find('\0') != std::string_view::npos;
  size_t start = 0;
  while (!bad && start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    bad = name.substr(start, end - start) == "..";
    start = end + 1;
  }
  if (bad || name.find("..\\") != std::string_view::npos || name.find("../") != std::string_view::npos)
    throw ERTE("You can't use \"..\\\" in a filename!");
}

std::string JoinLinesCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(i, end - i));
    out.append("\r\n");
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    i = end + 1;
  }
  return out;
}

}  // namespace pgs
