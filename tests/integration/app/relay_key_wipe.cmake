# Its own program: the freed-memory watch replaces the global allocator.
find_package(OpenSSL REQUIRED)
lm_test(app_relay_key_wipe_tests
  SOURCES relay_key_wipe_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/freed_memory_watch.cpp
  DEPS lm_app lm_test_relay_service OpenSSL::Crypto)
