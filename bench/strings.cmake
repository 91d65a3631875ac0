# String work beside PHP 8.2: replace-all (plain and ignoring case), upper
# casing over 1 MiB, and a page loop of the utility library's string calls.
orv_bench(strings_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings_bench.cc LIBS pagescript)
target_compile_definitions(strings_bench PRIVATE PGS_PEERS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/peers")
