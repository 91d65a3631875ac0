orv_bench(mail_codec_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mail_codec_bench.cc LIBS mail)
target_compile_definitions(mail_codec_bench PRIVATE
  MAIL_CODEC_PYTHON_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/mail_codec_python.py")
