// The two containers a running calculation script keeps its state in: the
// data stack (globals, frames and argument areas addressed by slot index,
// with the display of frame bases per procedure level) and the integer hash
// table of live script objects, with the walks over it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/variant.h"

namespace cs {

class TMsgs;

// A slot array: a value of a type of size n occupies n consecutive slots.
using TData = std::vector<rtl::Variant>;

inline constexpr const char kMaxDataSizeText[] = "Maximal data size exceeded (%d Variants)";

// The data stack of one program. Slots are addressed by index, never by
// reference: every push may move the storage. Indexes are checked against
// StackPointer and levels against the display, so a bad address raises
// ERangeError instead of touching memory outside the stack.
class TStack {
 public:
  // A configured MaxDataSize of 0 stands for 2147483647 bytes.
  static constexpr int32_t kDefaultMaxDataSize = 2147483647;

  // chunk_size below 1 counts as 1. The overflow is recorded in msgs.
  TStack(int32_t chunk_size, int32_t max_data_size, TMsgs& msgs);
  TStack(const TStack&) = delete;
  TStack& operator=(const TStack&) = delete;

  // Frees all slots and sizes the display to MaxLevel + 1 levels.
  void Reset();
  // Reserves count empty slots on top. All or nothing: past MaxSize it
  // records "Maximal data size exceeded" as a run error and raises
  // EScriptError; when memory runs out it raises EOutOfMemory; either way
  // the stack is unchanged.
  void Push(int32_t count) {
    const int64_t needed = int64_t{stack_pointer_} + count;
    if (count >= 0 && needed <= size_ && needed <= static_cast<int64_t>(data_.size())) {
      stack_pointer_ = static_cast<int32_t>(needed);
      return;
    }
    PushGrowing(count);
  }
  // Empties the count topmost slots; a count above StackPointer is refused.
  void Pop(int32_t count) {
    if (count < 0 || count > stack_pointer_) [[unlikely]] SlotOutOfRange();
    const int32_t new_top = stack_pointer_ - count;
    for (int32_t i = stack_pointer_ - 1; i >= new_top; --i) data_[static_cast<size_t>(i)].Clear();
    stack_pointer_ = new_top;
  }
  // Enters a call's frame: BasePointer moves to StackPointer and the call
  // depth grows; returns the old BasePointer for RestoreFrame.
  int32_t SwitchFrame() {
    ++call_depth_;
    return std::exchange(base_pointer_, stack_pointer_);
  }
  void RestoreFrame(int32_t old_base_pointer) {
    if (old_base_pointer < 0 || old_base_pointer > base_pointer_) [[unlikely]] SlotOutOfRange();
    stack_pointer_ = base_pointer_;
    base_pointer_ = old_base_pointer;
    if (call_depth_ > 0) --call_depth_;
  }
  int32_t GetSavedBp(int32_t level) const {
    CheckLevel(level);
    return bp_store_[static_cast<size_t>(level)];
  }
  // Returns the value it replaced.
  int32_t SetSavedBp(int32_t level, int32_t value) {
    CheckLevel(level);
    return std::exchange(bp_store_[static_cast<size_t>(level)], value);
  }
  // Puts back what SetSavedBp replaced at the same level: that call checked
  // the level, and the display keeps its size until Reset, which never
  // runs while a call is in progress.
  void RestoreSavedBp(int32_t level, int32_t value) { bp_store_[static_cast<size_t>(level)] = value; }
  // Returns level + 1 and raises MaxLevel to it when higher.
  int32_t NextLevel(int32_t level);
  int32_t FrameSize() const { return stack_pointer_ - base_pointer_; }

  // The slot at an absolute index below StackPointer. The reference is
  // valid only until the next Push.
  rtl::Variant& At(int64_t index) {
    CheckSlot(index);
    return data_[static_cast<size_t>(index)];
  }
  const rtl::Variant& At(int64_t index) const {
    CheckSlot(index);
    return data_[static_cast<size_t>(index)];
  }
  // A slot of the frame a call has just pushed, whose addresses the call
  // checked once against the frame's size: no check per access. The
  // reference is valid only until the next Push.
  rtl::Variant& FrameSlot(int64_t index) { return data_[static_cast<size_t>(index)]; }
  // The slot array itself, for the symbols' InitData and CopyData; its
  // length may exceed StackPointer, slots from there on are empty.
  TData& Data() { return data_; }

  int32_t BasePointer() const { return base_pointer_; }
  int32_t StackPointer() const { return stack_pointer_; }
  int32_t ChunkSize() const { return chunk_size_; }
  int32_t MaxLevel() const { return max_level_; }
  int32_t MaxSize() const { return max_size_; }
  // Counts slots held outside the stack (objects' data) against MaxSize;
  // past it records "Maximal data size exceeded" and raises EScriptError,
  // holding nothing.
  void Reserve(int64_t count);
  void Release(int64_t count) { reserved_ -= count; }
  int64_t Reserved() const { return reserved_; }
  // The growth target in whole chunks; storage itself grows geometrically
  // from the slots in use, so a large chunk costs nothing up front.
  int32_t Size() const { return size_; }
  // Frames entered and not yet left, for the limit on call depth.
  int32_t CallDepth() const { return call_depth_; }
  // Slots actually allocated.
  size_t Allocated() const { return data_.size(); }

  // Called with the new slot count before the storage grows; tests observe
  // allocations and make them fail through it.
  std::function<void(size_t slots)> OnGrow;

 private:
  void CheckSlot(int64_t index) const {
    if (index < 0 || index >= stack_pointer_) [[unlikely]] SlotOutOfRange();
  }
  [[noreturn]] static void SlotOutOfRange();
  void CheckLevel(int32_t level) const {
    if (level < 0 || static_cast<size_t>(level) >= bp_store_.size()) [[unlikely]] SlotOutOfRange();
  }
  // Push past the storage or the growth target.
  void PushGrowing(int32_t count);
  [[noreturn]] void DataSizeExceeded();
  void Grow(int64_t needed);

  TMsgs& msgs_;
  int32_t base_pointer_ = 0;
  std::vector<int32_t> bp_store_;
  int32_t chunk_size_;
  int32_t max_level_ = 1;
  int32_t max_size_;
  int32_t size_ = 0;
  int64_t reserved_ = 0;
  int32_t stack_pointer_ = 0;
  int32_t call_depth_ = 0;
  TData data_;
};

class THashEnumeration;

// Maps 32-bit keys to objects it does not own, with separate chaining. A
// second entry with an existing key hides the older one until removed.
// Walks see bucket order, newest first within a bucket.
//
// Every live walk is tracked: removing the entry a walk stands on, or the
// one it will step to, moves the walk on; growth waits until no walk is
// live; the table's destruction ends the walks that outlive it.
class TIntegerHashTable {
 public:
  // Doubling stops here; a larger requested capacity is lowered to it.
  static constexpr int32_t kMaxBuckets = 1 << 24;

  // Raises "Invalid InitCapacity: %d" for a capacity outside 1..536870910
  // and "Invalid LoadFactor: %d" outside 0..100, in that order.
  TIntegerHashTable(int32_t init_capacity, int32_t load_factor);
  TIntegerHashTable(const TIntegerHashTable&) = delete;
  TIntegerHashTable& operator=(const TIntegerHashTable&) = delete;
  ~TIntegerHashTable();

  void Put(int32_t key, rtl::TObject* value);
  // The newest value of the key, or nullptr.
  rtl::TObject* Get(int32_t key) const;
  // Removes the newest entry of the key and returns its value, or nullptr.
  rtl::TObject* Remove(int32_t key);
  // Rehashes into n buckets; while a walk is live the rehash waits for the
  // last walk to end.
  void SetCapacity(int32_t n);

  int32_t Capacity() const { return static_cast<int32_t>(buckets_.size()); }
  int32_t Count() const { return count_; }
  int32_t Threshold() const { return threshold_; }
  int32_t LoadFactor() const { return load_factor_; }

  // A new walk over this table; it ends when the caller frees it.
  std::unique_ptr<THashEnumeration> StartEnumeration();

 private:
  friend class THashEnumeration;
  struct Entry {
    int32_t key;
    rtl::TObject* value;
    Entry* next;
  };

  // A mask where the bucket count is a power of two (the object table's
  // always is) spares a division on every look-up.
  size_t BucketOf(int32_t key) const {
    const auto k = static_cast<uint32_t>(key);
    return bucket_mask_ != 0 ? k & bucket_mask_ : k % buckets_.size();
  }
  void Rehash(int32_t n);
  void WalkStarted(THashEnumeration* walk) { walks_.push_back(walk); }
  void WalkEnded(THashEnumeration* walk);

  std::vector<Entry*> buckets_;
  uint32_t bucket_mask_ = 0;  // the bucket count less one when a power of two above 1, else 0
  int32_t count_ = 0;
  int32_t threshold_ = 0;
  int32_t load_factor_;
  int32_t pending_capacity_ = 0;  // a rehash waiting for the walks to end
  std::vector<THashEnumeration*> walks_;
};

// One walk over a table. Key and Value stay readable after their entry was
// removed; a walk whose table was destroyed yields nothing more.
class THashEnumeration {
 public:
  explicit THashEnumeration(TIntegerHashTable& table);
  THashEnumeration(const THashEnumeration&) = delete;
  THashEnumeration& operator=(const THashEnumeration&) = delete;
  ~THashEnumeration();

  // Moves to the next entry; false when there is none.
  bool Next();
  int32_t Key() const { return key_; }
  rtl::TObject* Value() const { return value_; }

 private:
  friend class TIntegerHashTable;
  // The table is removing entry; keeps this walk off it.
  void EntryRemoved(const TIntegerHashTable::Entry* entry);

  TIntegerHashTable* table_;
  TIntegerHashTable::Entry* current_ = nullptr;
  // After the current entry was removed: where the next step goes.
  TIntegerHashTable::Entry* successor_ = nullptr;
  bool current_removed_ = false;
  size_t bucket_index_ = 0;
  int32_t key_ = 0;
  rtl::TObject* value_ = nullptr;
};

}  // namespace cs
