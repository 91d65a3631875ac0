orv_bench(rtl_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rtl_bench.cc LIBS rtl)
