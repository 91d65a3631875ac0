find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
orv_bench(regex_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_bench.cc LIBS regex PkgConfig::PCRE2)
