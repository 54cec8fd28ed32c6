lm_test(app_page_integration_tests
  SOURCES page_session_test.cpp
  DEPS lm_app lm_test_relay_service)
