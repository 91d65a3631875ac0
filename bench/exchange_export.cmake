# Policy exports per second: the export (sample map; a fixture map of three
# levels and 200 rows) beside the same prepared statements fetched into
# strings without XML.
orv_bench(exchange_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/exchange_export_bench.cc LIBS exchange)
target_compile_definitions(exchange_export PRIVATE ORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
