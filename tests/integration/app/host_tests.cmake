lm_test(app_host_integration_tests
  SOURCES host_share_test.cpp host_launch_test.cpp
  DEPS lm_app lm_test_relay_service)
lm_test(app_host_port47799_tests SOURCES host_port47799_test.cpp DEPS lm_app FIXED_PORT)
