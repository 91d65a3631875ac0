find_package(fmt REQUIRED)
orv_bench(rtl_format_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rtl_format_bench.cc LIBS rtl fmt::fmt)
