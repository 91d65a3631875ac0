# A prepared one-row select by key: our statement beside the raw client
# library loop and isql-fb running the same select from a script.
orv_bench(db_select SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_bench.cc LIBS db)
target_compile_definitions(db_select PRIVATE ORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
