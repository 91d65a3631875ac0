orv_bench(exchange_pack_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/exchange_pack_bench.cc LIBS exchange)
