// The coder base: a reference-counted object that codes buffers, streams,
// files and texts with one of five actions and can carry another coder, its
// chained protection, to which it forwards every buffer. Hashes and ciphers
// derive from it; chained coders combine, e.g. a hash whose finished digest a
// chained cipher enciphers.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace rtl {
class TStream;
}

namespace crypto {

using rtl::Exception;
RTL_DECLARE_EXCEPTION(EProtection, Exception);

enum TProtectionAction : uint8_t {
  actEncode = 0,
  actDecode = 1,
  actScramble = 2,  // one way: a hash replaces data by digests
  actCalc = 3,      // read only, nothing is written back
  actWipe = 4,      // overwrite with unrecoverable bytes
};

// A set of actions, one bit per action.
using TProtectionActions = uint8_t;
inline constexpr TProtectionActions kAllActions = 0x1F;
constexpr TProtectionActions ActionBit(TProtectionAction a) { return TProtectionActions(1u << a); }

// The size of the one buffer streams, files and texts are coded through.
inline constexpr size_t kCodingBufferSize = 4096;

// An owning pointer over the coders' intrusive, atomic reference count.
template <class T>
class RefPtr {
 public:
  RefPtr() noexcept = default;
  RefPtr(std::nullptr_t) noexcept {}
  explicit RefPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  RefPtr(const RefPtr& o) noexcept : RefPtr(o.p_) {}
  template <class U>
  RefPtr(const RefPtr<U>& o) noexcept : RefPtr(o.get()) {}
  RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~RefPtr() {
    if (p_) p_->Release();
  }
  RefPtr& operator=(RefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Coders live on the heap and are held through RefPtr.
template <class T, class... Args>
RefPtr<T> MakeRef(Args&&... args) {
  return RefPtr<T>(new T(std::forward<Args>(args)...));
}

class TProtection {
 public:
  explicit TProtection(RefPtr<TProtection> protection = nullptr);
  virtual ~TProtection();
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;

  void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  TProtection* Protection() const noexcept { return protection_.get(); }
  // Raises EProtection, changing nothing, when the chain would come back here.
  void SetProtection(RefPtr<TProtection> value);

  TProtectionActions Actions() const noexcept { return actions_; }
  void SetActions(TProtectionActions actions) noexcept { actions_ = actions & kAllActions; }
  bool HasAction(TProtectionAction a) const noexcept { return (actions_ & ActionBit(a)) != 0; }

  // The base only forwards to the chained protection.
  virtual void StartCoding(TProtectionAction action);
  virtual void FinishCoding(TProtectionAction action);
  virtual void CodePiece(std::span<uint8_t> buffer, TProtectionAction action);

  // Codes size bytes from source's position into dest's (dest may be source
  // or nullptr: in place); a negative size means the whole source from 0.
  virtual void CodeStreamData(rtl::TStream* source, rtl::TStream* dest, int64_t size,
                              TProtectionAction action);
  // Codes one file into another; the same file (by identity), or no
  // destination name for an action that writes, codes in place.
  virtual void CodeFileData(const std::string& source_name, const std::string& dest_name,
                            TProtectionAction action);
  // actDecode reads source back from the format and returns raw bytes; the
  // other actions code source's bytes and return them in the format.
  virtual std::string CodeStringData(std::string_view source, TProtectionAction action,
                                     int format);
  virtual int64_t CodeWholeBuffer(std::span<uint8_t> buffer, TProtectionAction action);

 private:
  std::atomic<uint32_t> refs_{0};
  RefPtr<TProtection> protection_;
  TProtectionActions actions_ = kAllActions;
};

}  // namespace crypto
