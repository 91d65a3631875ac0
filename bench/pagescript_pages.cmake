orv_bench(pagescript_pages_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pagescript_pages_bench.cc LIBS pagescript)
target_compile_definitions(pagescript_pages_bench PRIVATE PGS_PEERS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/peers"
                                                          PGS_PAGES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/pages")
