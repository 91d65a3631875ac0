#include "pagescript/pgscript.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <utility>

#include "pagescript/pgcore.h"
#include "pagescript/pglist.h"
#include "pagescript/pgparser.h"
#include "platform/paths/paths.h"
#include "platform/rtl/heap.h"
#include "platform/rtl/library.h"

namespace pgs {
namespace {

constexpr char kCompiledWithErrors[] = "Script compiled with errors. Can't execute!";

// "dir" + "\" unless it ends with one; empty stays empty (no directory).
std::string DirectoryWithSeparator(std::string_view path) {
  std::string dir(path);
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

bool IsAbsoluteName(std::string_view name) {
  return (!name.empty() && (name[0] == '\\' || name[0] == '/')) || name.find(':') != std::string_view::npos;
}

bool EndsWithSoExtension(std::string_view name) {
  const size_t dir = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (dir != std::string_view::npos && dot < dir)) return false;
  return UpperName(name.substr(dot)) == ".SO";
}

// The value of key in "Name=Value" lines; "" when missing.
std::string InfoValue(std::string_view info, std::string_view key) {
  const std::string wanted = UpperName(key);
  size_t start = 0;
  while (start < info.size()) {
    size_t end = info.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = info.size();
    const std::string_view line = info.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && UpperName(line.substr(0, eq)) == wanted)
      return std::string(line.substr(eq + 1));
    start = end + 1;
  }
  return "";
}

// Whether two values are the same in kind and content (floats bit for bit;
// arrays never: too costly to compare for a reuse).
bool SameValue(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::kEmpty:
      return true;
    case Value::kInteger:
      return a.Int() == b.Int();
    case Value::kFloat: {
      const double x = a.Float(), y = b.Float();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Value::kBoolean:
      return a.Bool() == b.Bool();
    case Value::kString:
      return a.StrView() == b.StrView();
    case Value::kArray:
      return false;
  }
  return false;
}

}  // namespace

TPageScript::TPageScript() {
  rtl::KeepHeapForScripts();
  RegisterCoreFunctions(*this);
}

TPageScript::~TPageScript() {
  root_.reset();
  while (!plugins_.empty()) UnloadPlugin(plugins_.size() - 1);
  ClearVariables();
  host_.clear();
  for (TFunction* fn : std::vector<TFunction*>(Functions())) {
    UnregisterFunction(fn);
    fn->Script = nullptr;
    auto lent = lent_functions_.find(fn);
    if (lent != lent_functions_.end() && lent->second != nullptr) lent->second->FunctionRemoved(*fn);
  }
  owned_functions_.clear();
  objects_.clear();
}

void TPageScript::SetText(std::string text) {
  if (text != text_ || source_name_ != kMainModuleName) {
    text_ = std::move(text);
    text_changed_ = true;
  }
  source_name_ = kMainModuleName;
  compiled_ = false;
}

void TPageScript::SetIncludePath(std::string_view path) { IncludePath = DirectoryWithSeparator(path); }

void TPageScript::SetPluginPath(std::string_view path) { plugin_path_ = DirectoryWithSeparator(path); }

std::vector<std::string> TPageScript::Plugins() const {
  std::vector<std::string> names;
  for (const Plugin& p : plugins_) names.push_back(p.full_name);
  return names;
}

// Compile: a fresh message list and variable list (the host variables kept),
// the plugins of Plugins loaded (last name first), then the parser over the
// text. Compiled exactly when no error was recorded. The same page compiled
// again with nothing it depends on changed keeps its tree instead.
void TPageScript::Compile() {
  if (running_) return;
  if (CanReuseTree()) return ReuseTree();
  Parse();
}

void TPageScript::Parse() {
  ClearStop();
  root_.reset();
  Msgs.Clear();
  ClearVariables();
  for (auto& item : host_) AddVariable(item.get());
  compiled_ = false;
  reusable_ = false;
  text_changed_ = false;
  files_read_ = false;
  includes_read_.clear();
  ++parse_count_;
  struct ScannerGone {
    TPageScript& engine;
    ~ScannerGone() { engine.Scanner = nullptr; }
  } scanner_gone{*this};
  try {
    RunPos = TScriptPos();
    // A plugin loaded by an earlier compilation stays loaded.
    for (auto it = plugin_names_.rbegin(); it != plugin_names_.rend(); ++it)
      if (!IsLoaded(*it)) LoadPlugin(*it);
    ResetLimits();
    root_ = ParseScript(*this, text_, source_name_);
  } catch (const EScriptError&) {
    root_.reset();
  }
  compiled_ = !Msgs.HasErrors();
  // The page's statements compile into the steps every run of it runs.
  if (compiled_ && root_) root_->KeepPlan(std::make_unique<TListPlan>(*root_));
  // Messages, plugins and files not found would have to be recorded and
  // looked at again; include files read are read again at the reuse.
  reusable_ = compiled_ && root_ && Msgs.Count() == 0 && !files_read_ && plugin_names_.empty();
  if (reusable_) {
    compiled_inputs_ = CurrentCompileInputs();
    compiled_variables_ = Variables();
  }
}

TPageScript::TCompileInputs TPageScript::CurrentCompileInputs() const {
  return TCompileInputs{IncludePath, Mode, MaxDepth, MaxIncludes, MaxStringSize, MaxArrayElements,
                        MaxSteps, BindingsVersion()};
}

bool TPageScript::CanReuseTree() {
  return reusable_ && root_ && !text_changed_ && plugin_names_.empty() && compiled_inputs_ == CurrentCompileInputs() &&
         IncludesUnchanged();
}

void TPageScript::ReuseTree() {
  ClearStop();
  // The source texts stay: the tree's positions name them.
  Msgs.ClearMessages();
  // Runs may take variables off the list; their items live on with the tree.
  RestoreVariables(compiled_variables_);
  RunPos = TScriptPos();
  ResetLimits();
  compiled_ = true;
}

bool TPageScript::Execute() {
  if (running_) return false;
  source_name_ = kMainModuleName;
  ClearStop();
  // The page's output keeps the room the last run grew it to (ReleaseRun
  // gives it back): a long page then appends without growing it anew.
  outputs_.resize(1);
  outputs_[0].clear();
  active_ = 0;
  if (!compiled_) Compile();
  running_ = true;
  struct RunEnd {
    TPageScript& engine;
    ~RunEnd() { engine.EndOfRun(); }
  } run_end{*this};
  try {
    if (Msgs.HasErrors()) Msgs.AddException(kCompiledWithErrors);
    for (TDataItem* item : Variables())
      if (!item->HostGlobal && !item->IsConstant()) item->Reset();
    StartRun();
    if (!root_) Msgs.AddException(kCompiledWithErrors);
    Value ignored;
    Signal = TSignal::kNone;
    Announce(root_.get());
    root_->Eval(ignored);
    // The page's statements pass control flow up to here as a signal.
    switch (std::exchange(Signal, TSignal::kNone)) {
      case TSignal::kBreak: return RunFailed("BREAK outside a loop");
      case TSignal::kContinue: return RunFailed("CONTINUE outside a loop");
      case TSignal::kNone:
      case TSignal::kExit: break;
    }
    return true;
  } catch (const EExit&) {
    return true;
  } catch (const EScriptError&) {
    return false;
  } catch (const EForward&) {
    throw;
  } catch (const EBreak&) {
    return RunFailed("BREAK outside a loop");
  } catch (const EContinue&) {
    return RunFailed("CONTINUE outside a loop");
  } catch (const std::bad_alloc&) {
    return RunFailed(rtl::kOutOfMemoryText);
  } catch (const Exception& e) {
    return RunFailed(e.Message());
  } catch (const std::exception& e) {
    return RunFailed(e.what());
  }
}

void TPageScript::ReleaseRun() {
  if (running_) return;
  for (TDataItem* item : Variables())
    if (!item->HostGlobal && !item->IsConstant()) item->Reset();
  outputs_.clear();
  outputs_.emplace_back();
  active_ = 0;
  if (!Msgs.HasErrors()) return;
  // A run that ended in an error may leave values in the tree's argument
  // slots: the tree goes, and the next run compiles.
  root_.reset();
  compiled_ = false;
  reusable_ = false;
}

bool TPageScript::RunFailed(const std::string& text) {
  try {
    Msgs.AddRuntimeError(RunPos, text);
  } catch (const EScriptError&) {
  }
  return false;
}

void TPageScript::EndOfRun() {
  EndRun();
  running_ = false;
  int64_t found = 0, empty = 0, freed = 0, persistent = 0;
  for (auto& object : objects_) {
    ++found;
    if (!object) {
      ++empty;
    } else if (object->FreeAfterRun) {
      object.reset();
      ++freed;
    } else {
      ++persistent;
    }
  }
  if (!LogSink) return;
  if (found > 0) LogSink("found " + IntText(found) + " PGS Object entries");
  if (empty > 0) LogSink("empty enties " + IntText(empty));
  if (freed > 0) LogSink("freed " + IntText(freed) + " objects");
  if (persistent > 0) LogSink("persistent objects " + IntText(persistent));
}

void TPageScript::SetHostVariable(const std::string& name, const HostValue& value) {
  Value v = NormalizeValue(value);
  const std::string upper = UpperName(name);
  compiled_ = false;
  for (auto& item : host_) {
    if (item->Name != upper) continue;
    // The tree holds a copy of the value: only another value needs a parse.
    if (!SameValue(item->value, v)) reusable_ = false;
    return item->SetValue(std::move(v));
  }
  reusable_ = false;
  host_.push_back(std::make_unique<TConstant>(name, std::move(v)));
  host_.back()->HostGlobal = true;
}

void TPageScript::ClearHostVariables() {
  if (running_) return;
  compiled_ = false;
  if (host_.empty()) return;
  for (auto& item : host_) RemoveVariable(item.get());
  host_.clear();
  reusable_ = false;
}

void TPageScript::Register(TFunction& fn) {
  if (FindFunction(fn.Name()) != nullptr)
    throw Exception("A function with this name (\"" + fn.Name() + "\") is already existing");
  fn.Script = this;
  fn.Module = loading_module_;
  RegisterFunction(&fn);
}

void TPageScript::AddFunction(std::unique_ptr<TFunction> fn) {
  Register(*fn);
  const TFunction* key = fn.get();
  owned_functions_.emplace(key, std::move(fn));
}

void TPageScript::AddFunction(TFunction& fn, TFunctionOwner* owner) {
  Register(fn);
  lent_functions_[&fn] = owner;
}

TFunction& TPageScript::AdoptFunction(std::unique_ptr<TFunction> fn) {
  TFunction& ref = *fn;
  AddFunction(std::move(fn));
  return ref;
}

bool TPageScript::RemoveFunction(TFunction& fn) {
  if (running_) throw ERTE("Function " + fn.Name() + " can't be removed while the script runs");
  if (!UnregisterFunction(&fn)) return false;
  // The tree may hold the function: it must not run again.
  root_.reset();
  compiled_ = false;
  lent_functions_.erase(&fn);
  fn.Script = nullptr;
  owned_functions_.erase(&fn);
  return true;
}

uint64_t TPageScript::HeldMemory() const {
  uint64_t bytes = TScriptContext::HeldMemory();
  // What the run wrote: an output keeps the buffer of an earlier run. An
  // output costs its string even while empty, as AddOutput charges it.
  for (const std::string& out : outputs_) bytes += sizeof out + out.size();
  return bytes;
}

void TPageScript::StringTooLong() { throw ERTE("String too long"); }

std::string& TPageScript::OutputRef(int index) {
  if (index < 0 || index >= GetOutputCount())
    throw ERTE("Invalid Output index: " + IntText(index) + ". Should be >= 0 and < " + IntText(GetOutputCount()));
  return outputs_[static_cast<size_t>(index)];
}

void TPageScript::Send(std::string_view text) {
  std::string& out = ActiveOutput();
  CheckStringSize(out.size() + text.size());
  ChargeMemory(text.size());
  out.append(text);
}

void TPageScript::SendLn(std::string_view text) {
  std::string& out = ActiveOutput();
  CheckStringSize(out.size() + text.size() + 2);
  ChargeMemory(text.size() + 2);
  out.append(text);
  out.append("\r\n");
}

void TPageScript::SendFile(const std::string& name) {
  CheckFileName(name);
  std::optional<std::string> found;
  if (!IncludePath.empty()) found = paths::FindFile(IncludePath + name);
  // Only a regular file is sent: a name that leads to a directory (the
  // empty name leads to the include directory itself) is as missing as one
  // that leads nowhere.
  const std::string os_path = found ? paths::ToOs(*found) : std::string();
  std::error_code error;
  std::ifstream in;
  if (found && std::filesystem::is_regular_file(os_path, error)) in.open(os_path, std::ios::binary);
  const uintmax_t size = in ? std::filesystem::file_size(os_path, error) : 0;
  if (!in || error) throw ERTE("File \"" + IncludePath + name + "\" not found!");
  // The file is read straight onto the output, its size checked and charged
  // first, so a file beyond the limits is refused before it is loaded.
  std::string& out = ActiveOutput();
  CheckStringSize(out.size() + size);
  ChargeMemory(size);
  const size_t at = out.size();
  out.resize(at + size);
  in.read(out.data() + at, static_cast<std::streamsize>(size));
  out.resize(at + static_cast<size_t>(in.gcount()));
}

int TPageScript::AddOutput() {
  // Empty outputs cost nothing else, so a page adding them in a loop would
  // grow past any budget.
  ChargeMemory(sizeof(std::string));
  outputs_.emplace_back();
  return GetOutputCount() - 1;
}

void TPageScript::SetActiveOutput(int index) {
  OutputRef(index);
  active_ = index;
}

void TPageScript::SetOutput(int index, std::string text) {
  CheckStringSize(text.size());
  ChargeMemory(text.size());
  OutputRef(index) = std::move(text);
}

const std::string& TPageScript::GetOutputText(int index) const {
  return const_cast<TPageScript*>(this)->OutputRef(index);
}

int TPageScript::AddObject(std::unique_ptr<TpgObject> object) {
  for (size_t i = 0; i < objects_.size(); ++i)
    if (!objects_[i]) {
      objects_[i] = std::move(object);
      return static_cast<int>(i);
    }
  objects_.push_back(std::move(object));
  return static_cast<int>(objects_.size()) - 1;
}

TpgObject& TPageScript::ObjectByHandle(int handle) const {
  if (handle < 0 || static_cast<size_t>(handle) >= objects_.size()) throw ERTE("Invalid Handle.");
  if (!objects_[static_cast<size_t>(handle)]) throw ERTE("Handle Closed.");
  return *objects_[static_cast<size_t>(handle)];
}

size_t TPageScript::CountObjects(const std::function<bool(const TpgObject&)>& test) const {
  size_t count = 0;
  for (const auto& object : objects_) count += object && test(*object);
  return count;
}

void TPageScript::FreeObject(int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= objects_.size()) throw ERTE("Invalid Handle.");
  objects_[static_cast<size_t>(handle)].reset();
}

std::optional<std::string> TPageScript::ReadIncludeFile(const std::string& name, std::string& identity) {
  std::optional<std::string> text = ReadIncludeText(name, identity);
  if (text)
    includes_read_.push_back({name, identity, *text});
  else
    files_read_ = true;
  return text;
}

std::optional<std::string> TPageScript::ReadIncludeText(const std::string& name, std::string& identity) {
  // Without an include directory the name is the bare literal: refused.
  if (IncludePath.empty()) return std::nullopt;
  return TScriptContext::ReadIncludeFile(name, identity);
}

bool TPageScript::IncludesUnchanged() {
  std::string identity;
  for (const TIncludeRead& read : includes_read_) {
    const std::optional<std::string> text = ReadIncludeText(read.name, identity);
    if (!text || identity != read.identity || *text != read.text) return false;
  }
  return true;
}

void TPageScript::ReportWarning(const std::string& text) {
  Msgs.AddWarning(Scanner != nullptr ? Scanner->LastPos() : RunPos, text);
}

std::string TPageScript::PluginFileName(const std::string& name) {
  try {
    CheckFileName(name);
  } catch (const ERTE& e) {
    ReportError(e.Message());
    return "";
  }
  std::string full = plugin_path_ + name;
  if (!EndsWithSoExtension(name)) full += ".so";
  if (IsAbsoluteName(name)) {
    ReportError("Plugin name \"" + name + "\" must be relative to the plugin path");
    return "";
  }
  std::optional<std::string> found;
  if (!plugin_path_.empty()) found = paths::FindFile(full);
  if (!found) {
    ReportError("Couldn't find plugin file \"" + full + "\"");
    return "";
  }
  return *found;
}

void TPageScript::LoadPlugin(const std::string& name) {
  files_read_ = true;
  const std::string file = PluginFileName(name);
  if (file.empty()) return;
  const std::string full_name = UpperName(paths::FullPath(file));
  for (const Plugin& p : plugins_)
    if (p.full_name == full_name) return ReportError("Plugin \"" + full_name + "\" already loaded!");
  std::string reason;
  std::unique_ptr<rtl::SharedLibrary> library = rtl::SharedLibrary::Open(paths::ToOs(file), reason);
  auto load = library ? reinterpret_cast<LoadEntry>(library->Symbol("Load")) : nullptr;
  if (load == nullptr) return ReportError("Error loading plugin \"" + full_name + "\"");
  const void* module = library.get();
  {
    struct ModuleScope {
      const void*& field;
      ~ModuleScope() { field = nullptr; }
    } scope{loading_module_};
    loading_module_ = module;
    load(*this);
  }
  plugins_.push_back(Plugin{full_name, std::move(library), ""});
  Plugin& plugin = plugins_.back();
  if (auto info = reinterpret_cast<InfoEntry>(plugin.library->Symbol("Info"))) {
    const char* text = info();
    plugin.info = text != nullptr ? text : "";
    Msgs.AddInfo("Plugin Title: " + InfoValue(plugin.info, "Title"));
    Msgs.AddInfo("Plugin Version: " + InfoValue(plugin.info, "Version"));
    Msgs.AddInfo("Plugin Author: " + InfoValue(plugin.info, "Author"));
  }
  for (auto& item : host_)
    if (std::find(Variables().begin(), Variables().end(), item.get()) == Variables().end()) AddVariable(item.get());
}

void TPageScript::UnloadPlugin(const std::string& name) {
  files_read_ = true;
  const std::string file = PluginFileName(name);
  if (file.empty()) return;
  const std::string full_name = UpperName(paths::FullPath(file));
  for (size_t i = 0; i < plugins_.size(); ++i) {
    if (plugins_[i].full_name != full_name) continue;
    // The compiled tree, or the one being built, may call the plugin.
    const void* module = plugins_[i].library.get();
    for (const TFunction* fn : Functions())
      if (fn->Module == module && fn->TreeUses > 0)
        return ReportError("A function of this plugin in use! Unload not possible!");
    return UnloadPlugin(i);
  }
  ReportWarning("Plugin \"" + full_name + "\" is not loaded!");
}

void TPageScript::UnloadPlugin(size_t index) {
  Plugin& plugin = plugins_[index];
  const void* module = plugin.library.get();
  const std::vector<TFunction*> functions = Functions();
  for (auto it = functions.rbegin(); it != functions.rend(); ++it) {
    TFunction* fn = *it;
    if (fn->Module != module) continue;
    Msgs.AddInfo("Remove function: " + fn->Name());
    UnregisterFunction(fn);
    lent_functions_.erase(fn);
    owned_functions_.erase(fn);
  }
  if (auto unload = reinterpret_cast<UnloadEntry>(plugin.library->Symbol("Unload"))) unload(*this);
  plugins_.erase(plugins_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool TPageScript::IsLoaded(const std::string& name) const {
  std::string full = plugin_path_ + name;
  if (!EndsWithSoExtension(name)) full += ".so";
  std::optional<std::string> found = plugin_path_.empty() ? std::nullopt : paths::FindFile(full);
  if (!found) return false;
  const std::string full_name = UpperName(paths::FullPath(*found));
  for (const Plugin& p : plugins_)
    if (p.full_name == full_name) return true;
  return false;
}

std::string TPageScript::GetLoadedPlugin(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= plugins_.size()) return "";
  return plugins_[static_cast<size_t>(index)].full_name;
}

std::string TPageScript::GetPluginInfo(const std::string& name, const std::string& key) const {
  std::string full = plugin_path_ + name;
  if (!EndsWithSoExtension(name)) full += ".so";
  std::optional<std::string> found = plugin_path_.empty() ? std::nullopt : paths::FindFile(full);
  if (!found) return "";
  const std::string full_name = UpperName(paths::FullPath(*found));
  for (const Plugin& p : plugins_)
    if (p.full_name == full_name) return InfoValue(p.info, key);
  return "";
}

}  // namespace pgs
