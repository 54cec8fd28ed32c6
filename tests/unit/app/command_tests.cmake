lm_test(app_tests
  SOURCES dispatch_test.cpp status_commands_test.cpp connect_remote_test.cpp
  DEPS lm_app)
