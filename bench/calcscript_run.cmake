# Run speed of the calculation engine on premium-script work beside Lua 5.4
# and PHP 8.2 doing the same work.
orv_bench(calcscript_run_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/calcscript_run_bench.cc LIBS calcscript)
target_compile_definitions(calcscript_run_bench PRIVATE CS_PEERS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/peers")
