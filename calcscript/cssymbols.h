// Symbols and symbol tables of the calculation engine: everything a script
// can name (types, constants, variables, parameters, functions, methods,
// fields, properties, units), the tables that give scopes through their
// parents, the address generator that lays data out in slots, and the
// script object, one instance of a script class.
//
// A table owns its symbols; every other reference between symbols is a
// plain pointer that lives no longer than the owning tables. Tables and
// their symbols belong to one thread (the system table is only read by the
// compilations that share it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "calcscript/csstack.h"
#include "platform/rtl/arena.h"
#include "platform/rtl/object.h"
#include "platform/rtl/variant.h"

namespace cs {

class TClassSymbol;
class TDataSymbol;
class TDescribing;
class TExpr;
class TFuncSymbol;
class TProgram;
class TScriptObj;
class TSymbol;
class TSymbolTable;
class TUnitSymbol;

// The largest value a type may describe, in slots: the largest data stack.
// A larger type is refused with kMaxDataSizeText when it is declared.
inline constexpr int64_t kMaxTypeSize = TStack::kDefaultMaxDataSize / 16;

inline constexpr const char kArrayShapeText[] = "Incompatible array data (%d elements of %d slots, %d of %d expected)";

// The body of a function: script procedures, built-ins and host functions.
class IExecutable {
 public:
  virtual ~IExecutable() = default;
  // Called once after compilation.
  virtual void InitSymbol(TSymbol& symbol) = 0;
  // Given a call expression, returns it or a replacement; the caller owns
  // whichever it gets back.
  virtual TExpr* InitExpression(TExpr* call) = 0;
  // Runs the function for the calling program.
  virtual void Call(TProgram& caller, TFuncSymbol& func) = 0;
};

class TSymbol {
 public:
  // The variables, parameters and routines a compilation declares live in
  // its program's symbol arena (NewSymbol makes them), the others on the heap. A
  // symbol knows which: delete runs the destructor either way and frees
  // heap symbols only.
  static void* operator new(size_t size) { return ::operator new(size); }
  static void* operator new(size_t size, rtl::TNodeArena& arena) { return arena.Allocate(size, alignof(TSymbol)); }
  static void operator delete(TSymbol* s, std::destroying_delete_t) noexcept {
    const bool in_arena = s->in_arena_;
    void* whole = dynamic_cast<void*>(s);
    s->~TSymbol();
    if (!in_arena) ::operator delete(whole);
  }
  // For a construction that failed.
  static void operator delete(void* p) noexcept { ::operator delete(p); }
  static void operator delete(void*, rtl::TNodeArena&) noexcept {}

  // Size is the type's size, 0 without a type.
  TSymbol(std::string name, TSymbol* type_sym);
  TSymbol(const TSymbol&) = delete;
  TSymbol& operator=(const TSymbol&) = delete;
  virtual ~TSymbol() = default;

  virtual std::string GetCaption() const;
  // A declaration-like text.
  std::string GetDescription() const;
  // GetDescription's work, with the classes already being described (a
  // class with a field of its own type shows its caption the second time).
  virtual std::string Describe(TDescribing& describing) const;
  // Writes the initial value at offset.
  virtual void InitData(TData& data, int64_t offset) const;
  // Copies a value between slot arrays, laid out for the destination.
  virtual void CopyData(const TData& source, int64_t source_addr, TData& dest, int64_t dest_addr) const;
  // Whether CopyData copies the Size slots one for one, as this base does.
  virtual bool CopiesSlots() const { return true; }
  // Final checks after compilation.
  virtual void Initialize() {}
  // Whether a value of type t may be assigned to this type.
  virtual bool IsCompatible(const TSymbol* t) const;
  // The symbol as a variable or parameter, or as a unit, else nullptr:
  // asked of every name the compiler meets, cheaper than a dynamic_cast.
  virtual TDataSymbol* AsData() { return nullptr; }
  virtual TUnitSymbol* AsUnit() { return nullptr; }

  std::string Name;
  int32_t Size;

 private:
  template <class T, class... Args>
  friend std::unique_ptr<T> NewSymbol(rtl::TNodeArena& arena, Args&&... args);

  // Beside Size, in the word it shares: every symbol is a word smaller.
  bool in_arena_ = false;

 public:
  TSymbol* TypeSym;
};

// A symbol in arena, which must outlive it (a program's arena outlives its
// tables).
template <class T, class... Args>
std::unique_ptr<T> NewSymbol(rtl::TNodeArena& arena, Args&&... args) {
  static_assert(alignof(T) <= alignof(TSymbol), "arena symbols are aligned as TSymbol");
  T* symbol = new (arena) T(std::forward<Args>(args)...);
  symbol->in_arena_ = true;
  return std::unique_ptr<T>(symbol);
}

// Slots a value of the type takes; 0 without a type.
inline int32_t SizeOf(const TSymbol* type) { return type != nullptr ? type->Size : 0; }

class TValueSymbol : public TSymbol {
 public:
  using TSymbol::TSymbol;
  std::string GetCaption() const override;
  std::string Describe(TDescribing& describing) const override;
};

class TConstSymbol : public TValueSymbol {
 public:
  TConstSymbol(std::string name, TSymbol* type_sym, rtl::Variant value);
  // A constant of a composite type: data laid out as the type's InitData does.
  TConstSymbol(std::string name, TSymbol* type_sym, TData data);
  std::string GetCaption() const override;
  std::string Describe(TDescribing& describing) const override;

  TData Data;
};

class TDataSymbol : public TValueSymbol {
 public:
  using TValueSymbol::TValueSymbol;
  TDataSymbol* AsData() override { return this; }
  std::string Describe(TDescribing& describing) const override;
  void InitData(TData& data, int64_t offset) const override;

  int32_t Level = 0;
  int32_t StackAddr = 0;
};

class TParamSymbol : public TDataSymbol {
 public:
  using TDataSymbol::TDataSymbol;
  std::string Describe(TDescribing& describing) const override;
};

// A var parameter: its one slot holds the slot address of the variable
// passed. A const parameter (not writable) holds a copy of the value.
class TVarParamSymbol : public TParamSymbol {
 public:
  TVarParamSymbol(std::string name, TSymbol* type_sym, bool is_writable);
  std::string Describe(TDescribing& describing) const override;

  bool IsWritable;
};

// A host variable read and written through functions.
class TExternalVarSymbol : public TValueSymbol {
 public:
  using TValueSymbol::TValueSymbol;
  virtual TFuncSymbol* GetReadFunc() const { return ReadFunc.get(); }
  virtual TFuncSymbol* GetWriteFunc() const { return WriteFunc.get(); }

  std::unique_ptr<TFuncSymbol> ReadFunc;
  std::unique_ptr<TFuncSymbol> WriteFunc;
};

enum class TFuncKind : uint8_t { fkFunction, fkProcedure, fkConstructor, fkDestructor };

// Hands out slot addresses to the data symbols of one table. Totals are kept
// in 64 bits; one past kMaxTypeSize is refused.
class TAddrGenerator {
 public:
  TAddrGenerator(int32_t level, bool negative) : Level(level), Negative(negative) {}
  // A positive generator returns the running total and then adds size; a
  // negative one subtracts first, so its first one-slot address is -1.
  int32_t GetStackAddr(int32_t size);
  // The absolute total.
  int32_t DataSize() const { return static_cast<int32_t>(data_size_); }

  const int32_t Level;
  const bool Negative;

 private:
  int64_t data_size_ = 0;
};

class TFuncSymbol : public TSymbol {
 public:
  // level is the function's own: its parameters get addresses at it.
  TFuncSymbol(std::string name, TFuncKind kind, int32_t level);
  ~TFuncSymbol() override;

  std::string GetCaption() const override;
  std::string Describe(TDescribing& describing) const override;
  void Initialize() override;
  // Sets the result type and adds its "Result" variable.
  virtual void SetType(TSymbol* type_sym);
  virtual void AddParam(std::unique_ptr<TDataSymbol> param);
  // The body's replacement for a call, or the call itself without a body.
  virtual TExpr* InitExpression(TExpr* call);
  // The slots of a call's parameter area.
  int32_t ParamSize() const { return AddrGenerator.DataSize(); }

  // In the symbol, not apart: every function has one.
  TAddrGenerator AddrGenerator;
  std::shared_ptr<IExecutable> Executable;
  // Holds "Result" and a method's "Self"; the parent of Params.
  std::unique_ptr<TSymbolTable> InternalParams;
  bool IsForwarded = false;
  TFuncKind Kind;
  std::unique_ptr<TSymbolTable> Params;
  TDataSymbol* Result = nullptr;
};

enum class TMethodKind : uint8_t {
  mkProcedure,
  mkFunction,
  mkConstructor,
  mkDestructor,
  mkClassProcedure,
  mkClassFunction
};

enum TMethodAttribute : uint8_t { maVirtual = 1, maOverride = 2, maReintroduce = 4, maAbstract = 8 };
// A set of TMethodAttribute bits.
using TMethodAttributes = uint8_t;

class TMethodSymbol : public TFuncSymbol {
 public:
  // owner is the class, or its class reference for a class method; "Self"
  // takes that type and the class's members become a parent of Params.
  TMethodSymbol(std::string name, TFuncKind kind, TSymbol* owner, int32_t level = 1);

  TClassSymbol* ClassSym;
  bool IsAbstract = false;
  bool IsClassMethod = false;
  bool IsVirtual = false;
  bool IsOverride = false;
  bool IsOverlap = false;
  TMethodSymbol* ParentMeth = nullptr;
  TDataSymbol* SelfSym;
  // The index in the virtual tables of the class and its descendants; -1
  // for a static method.
  int32_t VirtualSlot = -1;
};

class TTypeSymbol : public TSymbol {
 public:
  using TSymbol::TSymbol;
};

class TNameSymbol : public TTypeSymbol {
 public:
  using TTypeSymbol::TTypeSymbol;
};

// A second name for TypeSym.
class TAliasSymbol : public TNameSymbol {
 public:
  using TNameSymbol::TNameSymbol;
};

// Ids of the six base types.
enum TBaseTypeId : int32_t { kTypeInteger = 1, kTypeFloat, kTypeString, kTypeBoolean, kTypeDateTime, kTypeVariant };

class TBaseSymbol : public TNameSymbol {
 public:
  TBaseSymbol(std::string name, int32_t id, rtl::Variant default_value);
  void InitData(TData& data, int64_t offset) const override;
  // Each base type takes itself; Variant takes and is taken by every one.
  bool IsCompatible(const TSymbol* t) const override;

  rtl::Variant DefaultValue;
  int32_t Id;
};

// The symbol as a base type, else nullptr. Asked for nearly every node the
// compiler builds: the base types themselves are told before a dynamic_cast.
inline const TBaseSymbol* AsBase(const TSymbol* t) {
  if (t != nullptr && typeid(*t) == typeid(TBaseSymbol)) return static_cast<const TBaseSymbol*>(t);
  return dynamic_cast<const TBaseSymbol*>(t);
}

// The type interface of connector types; the data masters define it.
class IConnectorType;

class TConnectorSymbol : public TBaseSymbol {
 public:
  TConnectorSymbol(std::string name, std::shared_ptr<IConnectorType> connector_type);
  void InitData(TData& data, int64_t offset) const override;

  std::shared_ptr<IConnectorType> ConnectorType;
};

class TCustomArraySymbol : public TTypeSymbol {
 public:
  using TTypeSymbol::TTypeSymbol;
};

// "array of" a type: one slot holding the block address, Null until set.
class TDynamicArraySymbol : public TCustomArraySymbol {
 public:
  TDynamicArraySymbol(std::string name, TSymbol* element_type);
  std::string GetCaption() const override;
  std::string Describe(TDescribing&) const override { return GetCaption(); }
  void InitData(TData& data, int64_t offset) const override;
  bool IsCompatible(const TSymbol* t) const override;
};

// A static array: a reference slot holding its own address + 1, the element
// count, the element size, then the elements.
class TArraySymbol : public TCustomArraySymbol {
 public:
  // Raises kMaxDataSizeText for a block over kMaxTypeSize slots, and for a
  // high bound more than one below the low bound.
  TArraySymbol(std::string name, TSymbol* element_type, int32_t low_bound, int32_t high_bound);
  // For array constructors, whose element type and bounds come late.
  void SetBounds(TSymbol* element_type, int32_t low_bound, int32_t high_bound);
  int32_t ElementCount() const { return HighBound - LowBound + 1; }

  std::string GetCaption() const override;
  std::string Describe(TDescribing&) const override { return GetCaption(); }
  void InitData(TData& data, int64_t offset) const override;
  // Element by element through the element type; a source whose header
  // disagrees in count or element size raises kArrayShapeText.
  void CopyData(const TData& source, int64_t source_addr, TData& dest, int64_t dest_addr) const override;
  // The header's first slot holds the array's own address.
  bool CopiesSlots() const override { return false; }
  bool IsCompatible(const TSymbol* t) const override;

  int32_t HighBound = -1;
  int32_t LowBound = 0;
};

class TStaticArraySymbol : public TArraySymbol {
 public:
  using TArraySymbol::TArraySymbol;
};

// The value of an open array constructor; owns its array type.
class TOpenArrayConstructorSymbol : public TDataSymbol {
 public:
  TOpenArrayConstructorSymbol(std::string name, std::unique_ptr<TStaticArraySymbol> array_type);
  TStaticArraySymbol& ArrayType() const { return *array_type_; }
  // Takes the array type's size after its bounds were set.
  void UpdateSize() { Size = array_type_->Size; }

 private:
  std::unique_ptr<TStaticArraySymbol> array_type_;
};

class TMemberSymbol : public TValueSymbol {
 public:
  using TValueSymbol::TValueSymbol;
  void InitData(TData& data, int64_t offset) const override;

  int32_t Offset = 0;
};

class TRecordSymbol : public TTypeSymbol {
 public:
  explicit TRecordSymbol(std::string name);
  ~TRecordSymbol() override;
  // Places the member behind the last one; raises kMaxDataSizeText when the
  // record grows over kMaxTypeSize slots.
  TMemberSymbol* AddMember(std::unique_ptr<TMemberSymbol> member);

  std::string GetCaption() const override;
  std::string Describe(TDescribing& describing) const override;
  void InitData(TData& data, int64_t offset) const override;
  // A record without arrays in it copies its slots at once, else member by member.
  void CopyData(const TData& source, int64_t source_addr, TData& dest, int64_t dest_addr) const override;
  bool CopiesSlots() const override { return copies_slots_; }
  // Same number of members with pairwise compatible types; names do not count.
  bool IsCompatible(const TSymbol* t) const override;

  std::unique_ptr<TSymbolTable> Members;

 private:
  std::vector<TMemberSymbol*> members_;  // in Members, in order
  bool copies_slots_ = true;             // every member's type copies its slots one for one
};

class TFieldSymbol : public TValueSymbol {
 public:
  using TValueSymbol::TValueSymbol;

  TClassSymbol* ClassSym = nullptr;
  int32_t Offset = 0;
};

// A host field read and written through its two access symbols.
class TExternalFieldSymbol : public TValueSymbol {
 public:
  using TValueSymbol::TValueSymbol;

  std::unique_ptr<TSymbol> ReadSym;
  std::unique_ptr<TSymbol> WriteSym;
};

class TPropertySymbol : public TValueSymbol {
 public:
  using TValueSymbol::TValueSymbol;
  std::string GetCaption() const override;
  std::string Describe(TDescribing& describing) const override;
  virtual TSymbol* GetReadSym() const { return ReadSym; }
  virtual TSymbol* GetWriteSym() const { return WriteSym; }

  TClassSymbol* ClassSym = nullptr;
  // Fields or methods of the class.
  TSymbol* ReadSym = nullptr;
  TSymbol* WriteSym = nullptr;
};

// Why member, found by name, can't be the READ (write false) or WRITE
// accessor of a property of type with index parameters of index_types;
// empty when it fits. A field fits only without index parameters, else the
// fault is indexed_field. Scripts and host units check alike.
std::string PropertyAccessorFault(const TSymbol& member, const std::string& name, bool write, const TSymbol* type,
                                  const std::vector<TSymbol*>& index_types, const std::string& indexed_field);

// A class reference type; TypeSym is the class. Initially the empty string.
class TClassOfSymbol : public TTypeSymbol {
 public:
  TClassOfSymbol(std::string name, TClassSymbol* class_sym);
  std::string GetCaption() const override;
  std::string Describe(TDescribing&) const override { return GetCaption(); }
  void InitData(TData& data, int64_t offset) const override;
  bool IsCompatible(const TSymbol* t) const override;
};

// Called with a script object and its host object as the object goes.
using TCleanUpEvent = std::function<void(TScriptObj& object, rtl::TObject* external_object)>;

// A script class; a variable of it holds an object id, 0 for nil.
class TClassSymbol : public TTypeSymbol {
 public:
  explicit TClassSymbol(std::string name);
  ~TClassSymbol() override;

  // A new empty table without parent or generator.
  virtual std::unique_ptr<TSymbolTable> CreateMembersTable();
  void InheritFrom(TClassSymbol* parent);
  // Each places the member in Members and makes it the class's own. A field
  // that grows the instance over kMaxTypeSize slots raises kMaxDataSizeText.
  TFieldSymbol* AddField(std::unique_ptr<TFieldSymbol> field);
  TMethodSymbol* AddMethod(std::unique_ptr<TMethodSymbol> method);
  // The class's own fields (in Members), in order: every new object
  // initialises them, without a look at the methods.
  const std::vector<TFieldSymbol*>& Fields() const { return fields_; }
  TPropertySymbol* AddProperty(std::unique_ptr<TPropertySymbol> property);

  std::string Describe(TDescribing& describing) const override;
  void InitData(TData& data, int64_t offset) const override;
  void Initialize() override;
  // nil, this class and its descendants.
  bool IsCompatible(const TSymbol* t) const override;
  bool InheritsFrom(const TClassSymbol* ancestor) const;
  // Fills VirtualTable, the ancestors' first: a new virtual method takes
  // the next slot, an override its parent's. Once per class; classes shared
  // between threads build theirs before they are shared.
  void BuildVirtualTable();
  // The "Destroy" an object of this class is freed with, as the members
  // name it; looked up once with the virtual table.
  TSymbol* DestroySymbol() const;

  // The method each slot runs for an instance of this class.
  std::vector<TMethodSymbol*> VirtualTable;

  std::unique_ptr<TClassOfSymbol> ClassOf;
  bool IsAbstract = false;
  bool IsForward = false;
  std::unique_ptr<TSymbolTable> Members;
  int32_t InstanceSize = 0;
  TCleanUpEvent OnObjectDestroy;
  TClassSymbol* Parent = nullptr;
  TPropertySymbol* DefaultProperty = nullptr;

 private:
  std::vector<TFieldSymbol*> fields_;
  TSymbol* destroy_ = nullptr;
  bool virtual_table_built_ = false;
};

// The type of nil.
class TNilSymbol : public TTypeSymbol {
 public:
  TNilSymbol();
  std::string GetCaption() const override { return "nil"; }
  std::string Describe(TDescribing&) const override { return "nil"; }
  bool IsCompatible(const TSymbol* t) const override;
};

class TUnitSymbol : public TNameSymbol {
 public:
  // A unit that does not own its table.
  TUnitSymbol(std::string name, TSymbolTable* table);
  // A unit that owns its table and frees it.
  TUnitSymbol(std::string name, std::unique_ptr<TSymbolTable> table);
  ~TUnitSymbol() override;

  bool IsTableOwner() const { return owned_table_ != nullptr; }
  TUnitSymbol* AsUnit() override { return this; }

  TSymbolTable* Table;

 private:
  std::unique_ptr<TSymbolTable> owned_table_;
};

// A scope: the symbols it owns, looked up case-insensitively, and the parent
// tables searched after it.
class TSymbolTable {
 public:
  explicit TSymbolTable(TSymbolTable* parent = nullptr, TAddrGenerator* addr_generator = nullptr);
  TSymbolTable(const TSymbolTable&) = delete;
  TSymbolTable& operator=(const TSymbolTable&) = delete;
  virtual ~TSymbolTable();

  // Appends the symbol; a data symbol gets its level and address from the
  // generator when the table has one.
  template <class T>
  T* AddSymbol(std::unique_ptr<T> symbol) {
    T* raw = symbol.get();
    Append(std::unique_ptr<TSymbol>(std::move(symbol)));
    return raw;
  }
  // The newest symbol of the name in this table, ignoring letter case.
  virtual TSymbol* FindLocal(std::string_view name) const;
  // FindLocal here, then in the parents depth first in their order; each
  // table is asked once.
  TSymbol* FindSymbol(std::string_view name) const;
  int Count() const { return static_cast<int>(symbols_.size()); }
  TSymbol* Symbols(int index) const { return symbols_.at(static_cast<size_t>(index)).get(); }
  void Initialize();
  void AddParent(TSymbolTable* parent) { parents_.push_back(parent); }
  void InsertParent(int index, TSymbolTable* parent);
  const std::vector<TSymbolTable*>& Parents() const { return parents_; }
  // Takes the symbol out of the table without freeing it.
  std::unique_ptr<TSymbol> Remove(TSymbol* symbol);
  // Keeps the symbol alive with the table without listing it for look-up.
  void AddToDestroyList(std::unique_ptr<TSymbol> symbol);

  TAddrGenerator* AddrGenerator;

 private:
  struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept;
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };

  void Append(std::unique_ptr<TSymbol> symbol);
  // Lists the symbol in index_ as the newest of its name.
  void Index(TSymbol* symbol);

  // Most tables hold a few names (a function's parameters or locals, a
  // record's members) and are searched from the newest symbol back: an
  // index for each would take more than the symbols. A table that grows
  // past this many symbols gets one.
  static constexpr size_t kIndexedFrom = 16;
  static constexpr size_t kFewSymbols = 4;

  std::vector<std::unique_ptr<TSymbol>> symbols_;
  std::vector<TSymbolTable*> parents_;
  // The types made without a name where a declaration reads its type (an
  // array's inner dimensions besides); few tables keep any, so the list is
  // made with the first.
  std::unique_ptr<std::vector<std::unique_ptr<TSymbol>>> destroy_list_;
  // The listed symbols of one name: the newest, and the ones it hides
  // (oldest first; rarely any, so no list is made for most names).
  struct Named {
    TSymbol* Newest;
    std::unique_ptr<std::vector<TSymbol*>> Hidden;
  };
  // Keyed by the name of one of the entry's symbols, which the table owns:
  // a program's many locals are not named twice.
  using TIndex = std::unordered_map<std::string_view, Named, FoldedHash, FoldedEqual>;
  std::unique_ptr<TIndex> index_;  // none below kIndexedFrom symbols
};

// One instance of a script class with its field data. Outside the
// program's object table it is known by its id.
class TScriptObj : public rtl::TObject {
 public:
  // Lays out InstanceSize slots and initialises the fields of the class and
  // of every ancestor.
  explicit TScriptObj(TClassSymbol& class_sym);
  // Runs OnObjectDestroy; an exception from it is dropped, as the object
  // goes either way.
  ~TScriptObj() override;

  TClassSymbol& ClassSym() const { return class_sym_; }
  TData& Data() { return data_; }
  void SetData(TData data) { data_ = std::move(data); }

  int32_t Id = -1;
  TCleanUpEvent OnObjectDestroy;
  rtl::TObject* ExternalObject = nullptr;
  // Host calls holding the object (TProgram::PinObject); freed while
  // pinned, it is out of the table and goes when the last one returns.
  int32_t Pins = 0;
  bool Freed = false;

 private:
  TClassSymbol& class_sym_;
  TData data_;
};

// A parameter as a host unit or the built-in registry describes it.
struct TParamRec {
  bool IsVarParam = false;
  bool IsWritable = true;
  std::string ParamName;
  std::string ParamType;
};
using TParamList = std::vector<TParamRec>;

// A function of level 1 from a description: with func_type a function with
// that result type (`Type "%s" unknown` when table does not know it), else
// a procedure; then its parameters, whose types are looked up in table.
std::unique_ptr<TFuncSymbol> GenerateFunction(TSymbolTable& table, const std::string& func_name,
                                              const TParamList& params, const std::string& func_type);

// A method of class_sym from a description; refuses names the class
// already has and kinds, result types and attributes that do not fit.
std::unique_ptr<TMethodSymbol> GenerateMethod(TSymbolTable& table, TClassSymbol& class_sym,
                                              TMethodAttributes attributes, const std::string& method_name,
                                              const TParamList& params, const std::string& result_type,
                                              TMethodKind method_kind);

}  // namespace cs
