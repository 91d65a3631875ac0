orv_bench(fieldtext_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fieldtext_bench.cc LIBS webapp)
