orv_bench(pagescript_compile_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pagescript_compile_bench.cc LIBS pagescript)
