// The page engine as a component: TPageScript holds a page's text, compiles
// it on demand and runs the tree, and keeps what outlives a run: the
// function table, the host variables, the outputs a script writes to, the
// script objects scripts hold by handle and the loaded page plugins. After
// every run it writes a few lines about the script objects to its log sink.
//
// One engine serves one thread at a time; Stop is the only operation meant
// for another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcontext.h"

namespace rtl {
class SharedLibrary;
}

namespace pgs {

// The base of the objects a script holds by integer handle. Objects with
// FreeAfterRun die at the end of every run; the others persist in the
// engine for later runs.
class TpgObject {
 public:
  virtual ~TpgObject() = default;
  bool FreeAfterRun = false;
};

// Told when the engine drops a function it was lent (a library's or a
// component's): at the engine's end, so the owner does not free it twice.
class TFunctionOwner {
 public:
  virtual void FunctionRemoved(TFunction& fn) = 0;

 protected:
  ~TFunctionOwner() = default;
};

class TPageScript : public TScriptContext {
 public:
  // Makes the lists and registers the core functions.
  TPageScript();
  ~TPageScript() override;

  static constexpr const char kVersion[] = "1.6";
  std::string Version() const { return kVersion; }

  // The page source. Setting it clears the compiled flag; setting the text
  // compiled last lets the next compilation reuse its tree (see Compile).
  const std::string& Text() const { return text_; }
  void SetText(std::string text);

  // Directories for includes and SendFile, and for plugins: a "\" is
  // appended when missing. An empty value means no directory at all, and
  // every include, file and plugin is refused.
  void SetIncludePath(std::string_view path);
  const std::string& PluginPath() const { return plugin_path_; }
  void SetPluginPath(std::string_view path);

  // Names of the plugins loaded at every compilation; reading gives the
  // full upper-cased paths of the loaded ones.
  void SetPlugins(std::vector<std::string> names) { plugin_names_ = std::move(names); }
  std::vector<std::string> Plugins() const;

  // Size limit of arrays (elements); MaxStringSize limits strings and
  // outputs.
  int64_t MaxArrayElements = kDefaultMaxArrayElements;

  // Where the run summary lines go; unset: nowhere.
  std::function<void(std::string_view line)> LogSink;

  // Compile: see the page engine notes in pgscript.cc. Execute compiles when
  // needed and runs once; false after a compile or run-time error (the
  // reason is in Msgs). Only EForward leaves Execute.
  void Compile();
  bool Execute();
  // Frees what the last run left for the next one to replace: the script
  // variables' values and the outputs; after a failed run the compiled tree
  // too. Nothing while running.
  void ReleaseRun();
  bool Compiled() const { return compiled_; }
  bool Running() const { return running_; }
  bool Compiling() const { return Scanner != nullptr; }
  // How many times the page text was parsed.
  uint64_t ParseCount() const { return parse_count_; }
  const TFuncExpr* Root() const { return root_.get(); }

  // Host variables: constants the parser copies into the tree, surviving
  // compilations.
  void SetHostVariable(const std::string& name, const HostValue& value);
  void ClearHostVariables();

  // Registration. A name already registered raises Exception "A function
  // with this name ("%s") is already existing". The first form gives the
  // function to the engine; the second lends it (owner, when given, is told
  // when the engine drops it at its end). A lender that frees its function
  // while the engine lives calls RemoveFunction first.
  void AddFunction(std::unique_ptr<TFunction> fn);
  void AddFunction(TFunction& fn, TFunctionOwner* owner = nullptr);
  // Unregisters fn (and frees it when the engine owns it); true when it was
  // registered. Refused with ERTE while running. The compiled tree is
  // dropped, so the next Execute compiles.
  bool RemoveFunction(TFunction& fn);
  // What libraries and host-function components use: AddFunction and
  // RemoveFunction.
  TFunction& AdoptFunction(std::unique_ptr<TFunction> fn) override;
  bool DropFunction(TFunction* fn) override { return RemoveFunction(*fn); }

  // Outputs: output 0 is the page. Out-of-range indexes raise ERTE.
  void Send(std::string_view text);
  void SendLn(std::string_view text);
  void SendFile(const std::string& name);
  int AddOutput();
  int GetActiveOutput() const { return active_; }
  void SetActiveOutput(int index);
  void SetOutput(int index, std::string text);
  const std::string& GetOutputText(int index) const;
  int GetOutputCount() const { return static_cast<int>(outputs_.size()); }
  // The output for appending, after its range check.
  std::string& OutputRef(int index);
  // The active output, always in range.
  std::string& ActiveOutput() { return outputs_[static_cast<size_t>(active_)]; }
  // Raises ERTE "String too long" when a string of size bytes would pass
  // the limit.
  void CheckStringSize(size_t size) const {
    if (size > MaxStringSize) StringTooLong();
  }
  // The variables' heap bytes and the outputs'.
  uint64_t HeldMemory() const override;

  // Script objects by handle.
  int AddObject(std::unique_ptr<TpgObject> object);
  TpgObject& ObjectByHandle(int handle) const;
  void FreeObject(int handle);
  // How many of the objects held now pass the test.
  size_t CountObjects(const std::function<bool(const TpgObject&)>& test) const;

  // Page plugins.
  void LoadPlugin(const std::string& name) override;
  void UnloadPlugin(const std::string& name) override;
  std::string GetLoadedPlugin(int index) const;
  std::string GetPluginInfo(const std::string& name, const std::string& key) const;

  std::optional<std::string> ReadIncludeFile(const std::string& name, std::string& identity) override;

  // The entries a page plugin exports (all "C" names): Load is required.
  using LoadEntry = void (*)(TPageScript&);
  using InfoEntry = const char* (*)();
  using UnloadEntry = void (*)(TPageScript&);

 private:
  [[noreturn]] static void StringTooLong();
  struct Plugin {
    std::string full_name;  // upper-cased absolute path
    std::unique_ptr<rtl::SharedLibrary> library;
    std::string info;
  };

  // What a compilation was made of besides the bindings' version: while all
  // of it holds, parsing again would build the same tree.
  struct TCompileInputs {
    std::string include_path;
    TTokenizerMode mode;
    int max_depth, max_includes;
    size_t max_string_size;
    int64_t max_array_elements;
    uint64_t max_steps;
    uint64_t bindings_version;
    bool operator==(const TCompileInputs&) const = default;
  };
  TCompileInputs CurrentCompileInputs() const;
  // The last tree may serve again: the same text, inputs and host values,
  // its compilation recorded nothing and loaded no plugin, and each include
  // file it read still reads the same.
  bool CanReuseTree();
  bool IncludesUnchanged();
  // An include file's text as ReadIncludeFile reads it, without recording.
  std::optional<std::string> ReadIncludeText(const std::string& name, std::string& identity);
  // Compile without parsing: the state a fresh compilation of the same
  // text would leave.
  void ReuseTree();
  void Parse();
  void Register(TFunction& fn);
  void EndOfRun();
  // Records text as a run-time error at the run position; false.
  bool RunFailed(const std::string& text);
  // The full name of a plugin file (the ".so" rule), or "" after the
  // problem was reported.
  std::string PluginFileName(const std::string& name);
  void ReportWarning(const std::string& text);
  void UnloadPlugin(size_t index);
  bool IsLoaded(const std::string& name) const;

  std::string text_;
  std::string source_name_ = kMainModuleName;
  std::string plugin_path_;
  std::vector<std::string> plugin_names_;
  std::unique_ptr<TFuncExpr> root_;
  bool compiled_ = false;
  bool running_ = false;
  // The reuse record of the last compilation: whether it may serve again,
  // what it was made of, and the variable list it left.
  bool reusable_ = false;
  bool text_changed_ = true;
  bool files_read_ = false;  // a plugin or a missing include was asked for
  // The include files the compilation read, as they read then.
  struct TIncludeRead {
    std::string name, identity, text;
  };
  std::vector<TIncludeRead> includes_read_;
  TCompileInputs compiled_inputs_{};
  std::vector<TDataItem*> compiled_variables_;
  uint64_t parse_count_ = 0;
  std::vector<std::unique_ptr<TConstant>> host_;
  std::map<const TFunction*, std::unique_ptr<TFunction>> owned_functions_;
  std::map<const TFunction*, TFunctionOwner*> lent_functions_;
  // The module functions registered now belong to: a plugin's during its
  // "Load", the host's (null) otherwise.
  const void* loading_module_ = nullptr;
  std::vector<std::string> outputs_{std::string()};
  int active_ = 0;
  std::vector<std::unique_ptr<TpgObject>> objects_;
  std::vector<Plugin> plugins_;
};

}  // namespace pgs
