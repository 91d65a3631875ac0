orv_bench(pagescript_run_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pagescript_run_bench.cc LIBS pagescript)
target_compile_definitions(pagescript_run_bench PRIVATE PGS_PEERS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/peers")
