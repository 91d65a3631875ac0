#include "calcscript/csstack.h"

#include <algorithm>
#include <new>
#include <utility>

#include "calcscript/cserrors.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace cs {

namespace {

// Storage never starts smaller than this, so small stacks do not reallocate
// on every push.
constexpr int64_t kMinAllocation = 16;
// Storage Reset keeps for the next run: 4 Mi slots.
constexpr size_t kKeptSlots = size_t{1} << 22;

[[noreturn]] void RaiseRange() { throw rtl::ERangeError(rtl::kRangeErrorText); }

}  // namespace

TStack::TStack(int32_t chunk_size, int32_t max_data_size, TMsgs& msgs)
    : msgs_(msgs),
      chunk_size_(std::max(chunk_size, 1)),
      max_size_((max_data_size == 0 ? kDefaultMaxDataSize : std::max(max_data_size, 0)) / 16) {}

void TStack::Reset() {
  // The storage of one run serves the next (a program runs the same data
  // layout each time) unless it is larger than a run usually needs.
  if (data_.size() > kKeptSlots) {
    TData().swap(data_);
  } else {
    for (int32_t i = 0; i < stack_pointer_; ++i) data_[static_cast<size_t>(i)].Clear();
  }
  size_ = 0;
  stack_pointer_ = 0;
  base_pointer_ = 0;
  call_depth_ = 0;
  bp_store_.assign(static_cast<size_t>(max_level_) + 1, 0);
}

void TStack::PushGrowing(int32_t count) {
  if (count < 0) RaiseRange();
  const int64_t needed = int64_t{stack_pointer_} + count;
  if (needed + reserved_ > max_size_) DataSizeExceeded();
  Grow(needed);
  if (needed > size_) {
    const int64_t chunks = needed / chunk_size_ + 1;
    size_ = static_cast<int32_t>(std::min<int64_t>(chunks * chunk_size_, max_size_ - reserved_));
  }
  stack_pointer_ = static_cast<int32_t>(needed);
}

void TStack::Reserve(int64_t count) {
  if (int64_t{stack_pointer_} + reserved_ + count > max_size_) DataSizeExceeded();
  reserved_ += count;
  // The fast path of Push stays within what is left.
  size_ = static_cast<int32_t>(std::min<int64_t>(size_, std::max<int64_t>(max_size_ - reserved_, stack_pointer_)));
}

void TStack::DataSizeExceeded() {
  std::string text = rtl::Format(kMaxDataSizeText, {max_size_});
  msgs_.RecordRunError(text);
  throw EScriptError(std::move(text));
}

void TStack::Grow(int64_t needed) {
  const auto allocated = static_cast<int64_t>(data_.size());
  if (needed <= allocated) return;
  // An eighth more than needed: a large frame (a big array) pushed at once
  // leaves room for the calls that follow without another copy.
  const int64_t target =
      std::min<int64_t>(std::max({needed + needed / 8, allocated * 2, kMinAllocation}), max_size_);
  try {
    if (OnGrow) OnGrow(static_cast<size_t>(target));
    data_.resize(static_cast<size_t>(target));
  } catch (const std::bad_alloc&) {
    throw rtl::EOutOfMemory(rtl::kOutOfMemoryText);
  }
}

int32_t TStack::NextLevel(int32_t level) {
  if (level < 0 || level == INT32_MAX) RaiseRange();
  max_level_ = std::max(max_level_, level + 1);
  return level + 1;
}

void TStack::SlotOutOfRange() { RaiseRange(); }

// --- TIntegerHashTable ---

TIntegerHashTable::TIntegerHashTable(int32_t init_capacity, int32_t load_factor) : load_factor_(load_factor) {
  if (init_capacity < 1 || init_capacity > 536870910) {
    throw rtl::Exception(rtl::Format("Invalid InitCapacity: %d", {init_capacity}));
  }
  if (load_factor < 0 || load_factor > 100) {
    throw rtl::Exception(rtl::Format("Invalid LoadFactor: %d", {load_factor}));
  }
  SetCapacity(init_capacity);
}

TIntegerHashTable::~TIntegerHashTable() {
  for (THashEnumeration* walk : walks_) walk->table_ = nullptr;
  for (Entry* head : buckets_) {
    while (head != nullptr) delete std::exchange(head, head->next);
  }
}

std::unique_ptr<THashEnumeration> TIntegerHashTable::StartEnumeration() {
  return std::make_unique<THashEnumeration>(*this);
}

void TIntegerHashTable::SetCapacity(int32_t n) {
  n = std::clamp(n, 1, kMaxBuckets);
  if (walks_.empty()) {
    Rehash(n);
  } else {
    pending_capacity_ = n;
  }
}

// Moves the entries, bucket by bucket from each head, to the heads of their
// new buckets; a chain's order therefore reverses. Entries are relinked,
// never reallocated.
void TIntegerHashTable::Rehash(int32_t n) {
  std::vector<Entry*> fresh(static_cast<size_t>(n), nullptr);
  for (Entry* head : buckets_) {
    while (head != nullptr) {
      Entry* entry = std::exchange(head, head->next);
      Entry*& slot = fresh[static_cast<uint32_t>(entry->key) % fresh.size()];
      entry->next = slot;
      slot = entry;
    }
  }
  buckets_.swap(fresh);
  bucket_mask_ = n > 1 && (n & (n - 1)) == 0 ? static_cast<uint32_t>(n - 1) : 0;
  threshold_ = static_cast<int32_t>(int64_t{n / 100} * load_factor_);
}

void TIntegerHashTable::Put(int32_t key, rtl::TObject* value) {
  auto* entry = new Entry{key, value, nullptr};
  ++count_;
  if (count_ > threshold_ && Capacity() < kMaxBuckets) {
    try {
      SetCapacity(static_cast<int32_t>(std::min<int64_t>(int64_t{Capacity()} * 2, kMaxBuckets)));
    } catch (...) {
      --count_;
      delete entry;
      throw;
    }
  }
  Entry*& head = buckets_[BucketOf(key)];
  entry->next = head;
  head = entry;
}

rtl::TObject* TIntegerHashTable::Get(int32_t key) const {
  for (Entry* e = buckets_[BucketOf(key)]; e != nullptr; e = e->next) {
    if (e->key == key) return e->value;
  }
  return nullptr;
}

rtl::TObject* TIntegerHashTable::Remove(int32_t key) {
  for (Entry** link = &buckets_[BucketOf(key)]; *link != nullptr; link = &(*link)->next) {
    Entry* entry = *link;
    if (entry->key != key) continue;
    for (THashEnumeration* walk : walks_) walk->EntryRemoved(entry);
    *link = entry->next;
    rtl::TObject* value = entry->value;
    delete entry;
    --count_;
    return value;
  }
  return nullptr;
}

void TIntegerHashTable::WalkEnded(THashEnumeration* walk) {
  walks_.erase(std::find(walks_.begin(), walks_.end(), walk));
  if (walks_.empty() && pending_capacity_ != 0) {
    // A deferred growth only spreads the chains; running out of memory for
    // it leaves the table as it is.
    try {
      Rehash(std::exchange(pending_capacity_, 0));
    } catch (const std::bad_alloc&) {
    }
  }
}

// --- THashEnumeration ---

THashEnumeration::THashEnumeration(TIntegerHashTable& table) : table_(&table) { table.WalkStarted(this); }

THashEnumeration::~THashEnumeration() {
  if (table_ != nullptr) table_->WalkEnded(this);
}

void THashEnumeration::EntryRemoved(const TIntegerHashTable::Entry* entry) {
  if (current_removed_) {
    if (successor_ == entry) successor_ = entry->next;
  } else if (current_ == entry) {
    successor_ = entry->next;
    current_ = nullptr;
    current_removed_ = true;
  }
}

bool THashEnumeration::Next() {
  if (table_ == nullptr) {
    current_ = nullptr;
    return false;
  }
  TIntegerHashTable::Entry* next = nullptr;
  if (current_removed_) {
    next = successor_;
    current_removed_ = false;
  } else if (current_ != nullptr) {
    next = current_->next;
  }
  while (next == nullptr && bucket_index_ < table_->buckets_.size()) next = table_->buckets_[bucket_index_++];
  current_ = next;
  if (next == nullptr) return false;
  key_ = next->key;
  value_ = next->value;
  return true;
}

}  // namespace cs
