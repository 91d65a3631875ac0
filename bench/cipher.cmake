# Blowfish CBC beside OpenSSL's, GOST CBC beside libgcrypt's.
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
orv_bench(cipher_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cipher_bench.cc
  LIBS crypto OpenSSL::Crypto PkgConfig::BENCH_GCRYPT)
