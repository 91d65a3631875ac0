// The host callback interface: the typed accessors (IInfo) a host body
// obtains from its TProgramInfo for values, records, arrays, objects,
// classes and functions of the running script, and the data masters that
// stand behind accessors of values living outside script memory (host
// variables and properties).
//
// An accessor names where its value lives (the data stack, an object by
// id, or a buffer of its own) and an index there, and finds the value again
// at every access: a callback into the script may grow the stack or free
// the object meanwhile. It is good only while the callback that obtained
// it runs; afterwards every operation raises kInfoOutsideCallbackText.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calcscript/csfunctions.h"
#include "calcscript/csprogram.h"
#include "calcscript/cssymbols.h"
#include "platform/rtl/variant.h"

namespace cs {

inline constexpr const char kInfoOutsideCallbackText[] = "IInfo used outside its callback";
inline constexpr const char kInfoRefusedText[] = "Operation \"IInfo.%s\" not possible on a symbol of type \"%s\"!";

class IInfo {
 public:
  virtual ~IInfo() = default;
  // Calls the function with the arguments set through Parameter; var
  // parameters show what the function assigned afterwards. The result's
  // accessor, none for a procedure.
  virtual IInfoPtr Call() = 0;
  // Calls with one-slot arguments; var parameters get a temporary copy
  // that is not written back.
  virtual IInfoPtr Call(const std::vector<rtl::Variant>& params) = 0;
  virtual IInfoPtr Element(const std::vector<int32_t>& indices) = 0;
  // The method's accessor, its call to be made with ext_object as the new
  // object's host object.
  virtual IInfoPtr GetConstructor(std::string_view method_name, rtl::TObject* ext_object) = 0;
  virtual TData Data() = 0;
  virtual rtl::TObject* ExternalObject() = 0;
  // A record member, an object's field or property, an array's "length",
  // "low" or "high".
  virtual IInfoPtr Member(std::string_view name) = 0;
  virtual IInfoPtr Method(std::string_view name) = 0;
  // The object held, none for nil or a class without an instance.
  virtual TScriptObj* Obj() = 0;
  virtual IInfoPtr Parameter(std::string_view name) = 0;
  virtual TSymbol* TypeSym() = 0;
  virtual rtl::Variant Value() = 0;
  virtual void SetData(const TData& data) = 0;
  virtual void SetExternalObject(rtl::TObject* object) = 0;
  virtual void SetValue(rtl::Variant value) = 0;
};

// The source of a value that lives outside script memory: an accessor
// reads it into its buffer before each read and writes the buffer back
// after each write.
class IDataMaster {
 public:
  virtual ~IDataMaster() = default;
  virtual std::string Caption() const = 0;
  virtual int32_t Size() const = 0;
  virtual void Read(TData& data) = 0;
  virtual void Write(const TData& data) = 0;
};

// What every accessor of one callback shares: the program, reached only
// while the callback runs, and the frame the callback runs in.
class TInfoContext {
 public:
  explicit TInfoContext(const TProgramInfo& info);
  // The calling program; raises kInfoOutsideCallbackText once the callback
  // returned or the program is gone.
  TProgram& Live() const;
  // The level whose frame is current in the callback, for calls back into
  // the script.
  int32_t FrameLevel() const { return frame_level_; }

 private:
  std::weak_ptr<THostCallbacks> callbacks_;
  uint64_t epoch_;
  TProgram* caller_;
  int32_t frame_level_;
};

// A master over a symbol; reads and writes nothing.
class TDataMaster : public IDataMaster {
 public:
  TDataMaster(const TInfoContext& context, TSymbol& symbol) : Context(context), Symbol(symbol) {}
  std::string Caption() const override { return Symbol.GetCaption(); }
  int32_t Size() const override { return SizeOf(Symbol.TypeSym); }
  void Read(TData&) override {}
  void Write(const TData&) override {}

 protected:
  // Raises kInfoRefusedText for operation "Value" on the symbol's type.
  [[noreturn]] void Refuse() const;

  TInfoContext Context;
  TSymbol& Symbol;
};

// A host variable through its read and write functions. One without the
// function an access needs refuses it.
class TExternalVarDataMaster : public TDataMaster {
 public:
  TExternalVarDataMaster(const TInfoContext& context, TExternalVarSymbol& symbol) : TDataMaster(context, symbol) {}
  void Read(TData& data) override;
  void Write(const TData& data) override;
};

// A property of one object (by id) through its read and write access, a
// field or a method.
class TPropertyDataMaster : public TDataMaster {
 public:
  TPropertyDataMaster(const TInfoContext& context, TPropertySymbol& symbol, int32_t object_id)
      : TDataMaster(context, symbol), object_id_(object_id) {}
  void Read(TData& data) override;
  void Write(const TData& data) override;

 private:
  int32_t object_id_;
};

// Where an accessor's value lives. Stack and object slots are found again
// at every access; a buffer is the accessor's own (constants, copies of
// parameters, the values of data masters), shared with the accessors of
// its parts.
struct TInfoLocation {
  enum class TContainer : uint8_t { Stack, Object, Buffer };
  TContainer Container = TContainer::Buffer;
  int32_t ObjectId = 0;
  std::shared_ptr<TData> Buffer;
  int64_t Index = 0;

  static TInfoLocation OnStack(int64_t index) { return {TContainer::Stack, 0, nullptr, index}; }
  static TInfoLocation InObject(int32_t id, int64_t index) { return {TContainer::Object, id, nullptr, index}; }
  static TInfoLocation InBuffer(std::shared_ptr<TData> buffer, int64_t index = 0) {
    return {TContainer::Buffer, 0, std::move(buffer), index};
  }
};

// The accessor factory: the accessor class that fits the type (base types
// TInfoData, records TInfoRecord, arrays TInfoArray, classes
// TInfoClassObj, class references TInfoClassOf), none for other types.
IInfoPtr CreateInfo(const TInfoContext& context, TSymbol* type, TInfoLocation location,
                    std::shared_ptr<IDataMaster> master = nullptr);

// An accessor of a function or method; with a class and an object id a
// method called on that object (0: on the class, constructors making one).
IInfoPtr CreateFuncInfo(const TInfoContext& context, TFuncSymbol& func, TClassSymbol* class_sym, int32_t object_id);

// An Integer constant, such as an array's length.
IInfoPtr CreateConstInfo(const TInfoContext& context, TSymbol* type, TData data);

}  // namespace cs
