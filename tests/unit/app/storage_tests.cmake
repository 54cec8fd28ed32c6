lm_test(app_storage_tests SOURCES internet_key_test.cpp host_resume_store_test.cpp hostile_storage_test.cpp
         DEPS lm_app)
