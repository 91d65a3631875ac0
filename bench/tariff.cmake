# Default tariff calculations on the sample questionnaire: the calculation
# module (kept for many requests, or made for each) beside the same
# calculation written as one statement per rule with the values pasted in.
orv_bench(tariff_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tariff_bench.cc LIBS webapp)
target_compile_definitions(tariff_bench PRIVATE ORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
