#include "exchange/mail/tls.h"

#include <dlfcn.h>

#include <mutex>

namespace mail {
namespace {

const std::vector<std::string> kDefaultSslNames{"libssl.so.3"};
constexpr const char* kDefaultCryptoName = "libcrypto.so.3";

struct Binding {
  std::mutex lock;
  int users = 0;
  void* ssl = nullptr;
  void* crypto = nullptr;
  std::string ssl_loaded_as;
  std::vector<std::string> ssl_names = kDefaultSslNames;
  std::string crypto_name = kDefaultCryptoName;
  TlsEntryPoints api;
};

Binding& State() {
  static Binding binding;
  return binding;
}

void Release(Binding& b) {
  // Neither library is ever asked to clean up: OpenSSL 3 keeps itself
  // loaded and another user in the process may still rely on it.
  if (b.ssl != nullptr) dlclose(b.ssl);
  if (b.crypto != nullptr) dlclose(b.crypto);
  b.ssl = nullptr;
  b.crypto = nullptr;
  b.ssl_loaded_as.clear();
  b.api = TlsEntryPoints{};
}

template <typename Fn>
bool Resolve(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(dlsym(library, name));
  return slot != nullptr;
}

bool LoadAndResolve(Binding& b) {
  for (const std::string& name : b.ssl_names) {
    b.ssl = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (b.ssl != nullptr) {
      b.ssl_loaded_as = name;
      break;
    }
  }
  b.crypto = dlopen(b.crypto_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (b.ssl == nullptr || b.crypto == nullptr) return false;
  bool all = true;
#define MAIL_TLS_RESOLVE_SSL(name) all = Resolve(b.ssl, #name, b.api.name) && all;
#define MAIL_TLS_RESOLVE_CRYPTO(name) all = Resolve(b.crypto, #name, b.api.name) && all;
  MAIL_TLS_SSL_ENTRY_POINTS(MAIL_TLS_RESOLVE_SSL)
  MAIL_TLS_CRYPTO_ENTRY_POINTS(MAIL_TLS_RESOLVE_CRYPTO)
#undef MAIL_TLS_RESOLVE_SSL
#undef MAIL_TLS_RESOLVE_CRYPTO
  return all;
}

}  // namespace

bool LoadTlsLibraries() {
  Binding& b = State();
  std::lock_guard guard(b.lock);
  if (b.users == 0 && !LoadAndResolve(b)) {
    Release(b);
    return false;
  }
  ++b.users;
  return true;
}

void UnloadTlsLibraries() {
  Binding& b = State();
  std::lock_guard guard(b.lock);
  if (b.users == 0) return;
  if (--b.users == 0) Release(b);
}

const TlsEntryPoints& Tls() { return State().api; }

int TlsLibraryUsers() {
  Binding& b = State();
  std::lock_guard guard(b.lock);
  return b.users;
}

void SetTlsLibraryNames(std::vector<std::string> ssl_names, std::string crypto_name) {
  Binding& b = State();
  std::lock_guard guard(b.lock);
  b.ssl_names = std::move(ssl_names);
  b.crypto_name = std::move(crypto_name);
}

void ResetTlsLibraryNames() { SetTlsLibraryNames(kDefaultSslNames, kDefaultCryptoName); }

}  // namespace mail
