orv_bench(mail_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mail_bench.cc LIBS mail)
target_compile_definitions(mail_bench PRIVATE
  MAIL_SINK_SCRIPT="${PROJECT_SOURCE_DIR}/exchange/mail/testing/smtp_sink.py"
  MAIL_SMTPLIB_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/mail_smtplib.py")
