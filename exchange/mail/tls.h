// Run-time binding of the OpenSSL 3 libraries for the mail sockets. Nothing
// links them: the first socket that enables TLS loads them with dlopen and
// resolves the entry points below; the last one to disable TLS releases
// them. The types come from the OpenSSL headers only.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace mail {

// The entry points of the TLS library, then those of the crypto library.
// Every one must resolve, or loading fails.
#define MAIL_TLS_SSL_ENTRY_POINTS(X)                                                   \
  X(SSL_get_error) X(OPENSSL_init_ssl) X(SSL_CTX_set_cipher_list) X(SSL_CTX_new)       \
  X(SSL_CTX_free) X(SSL_set_fd) X(TLS_client_method) X(SSL_CTX_use_PrivateKey_file)    \
  X(SSL_CTX_use_certificate_chain_file) X(SSL_CTX_check_private_key)                   \
  X(SSL_CTX_set_default_passwd_cb) X(SSL_CTX_set_default_passwd_cb_userdata)           \
  X(SSL_CTX_load_verify_locations) X(SSL_new) X(SSL_free) X(SSL_accept) X(SSL_connect) \
  X(SSL_shutdown) X(SSL_read) X(SSL_peek) X(SSL_write) X(SSL_pending)                  \
  X(SSL_get1_peer_certificate) X(SSL_get_version) X(SSL_CTX_set_verify)                \
  X(SSL_CTX_set_default_verify_paths) X(SSL_set1_host) X(SSL_ctrl) X(SSL_CTX_ctrl)     \
  X(SSL_get0_param)
#define MAIL_TLS_CRYPTO_ENTRY_POINTS(X)                                                \
  X(X509_free) X(X509_NAME_oneline) X(X509_get_subject_name) X(X509_get_issuer_name)   \
  X(X509_NAME_hash_ex) X(X509_digest) X(EVP_md5) X(ERR_error_string) X(ERR_get_error)  \
  X(ERR_clear_error) X(ERR_error_string_n) X(ERR_peek_error)                           \
  X(X509_VERIFY_PARAM_set1_ip_asc)

struct TlsEntryPoints {
#define MAIL_TLS_DECLARE(name) decltype(&::name) name = nullptr;
  MAIL_TLS_SSL_ENTRY_POINTS(MAIL_TLS_DECLARE)
  MAIL_TLS_CRYPTO_ENTRY_POINTS(MAIL_TLS_DECLARE)
#undef MAIL_TLS_DECLARE
};

// Loads the libraries on first demand and counts one more user; False when
// a library is missing or lacks an entry point (nothing stays loaded then).
bool LoadTlsLibraries();
// Counts one user less (never below 0) and releases the libraries at 0.
void UnloadTlsLibraries();
// The resolved entry points; valid between a successful LoadTlsLibraries
// and the matching UnloadTlsLibraries.
const TlsEntryPoints& Tls();
// The current number of users (for tests and diagnostics).
int TlsLibraryUsers();

// The file names tried for the TLS library (first that loads wins) and the
// crypto library. Takes effect at the next load from a count of 0.
void SetTlsLibraryNames(std::vector<std::string> ssl_names, std::string crypto_name);
// Restores "libssl.so.3" and "libcrypto.so.3".
void ResetTlsLibraryNames();

}  // namespace mail
