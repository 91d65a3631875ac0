# Our MD5, SHA-1 and RIPEMD-160 beside OpenSSL's EVP digests.
find_package(OpenSSL 3 REQUIRED)
orv_bench(hash_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/hash_bench.cc LIBS crypto OpenSSL::Crypto)
