# The calculation scanner's and whole compiler's MB/s on generated scripts
# (1 MiB of blocks, 2,000 tariff functions, 1,000 policy functions) beside
# Lua 5.4 loading the same scripts written in Lua, in this process and in a
# fresh one.
orv_bench(calcscript_compile_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/calcscript_compile_bench.cc LIBS calcscript)
target_compile_definitions(calcscript_compile_bench PRIVATE CS_PEERS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/peers")
# The whole-process runs start cs-run.
target_compile_definitions(calcscript_compile_bench PRIVATE CS_RUN_PATH="$<TARGET_FILE:cs-run>")
add_dependencies(calcscript_compile_bench cs-run)
