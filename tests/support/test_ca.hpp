#pragma once
// A throw-away certificate authority and a server certificate for
// "localhost" and 127.0.0.1, made once per test process with the openssl CLI.

#include <string>

namespace lm::test {

struct TestCa {
  std::string root_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};

// Aborts the calling test (by exception) when the openssl CLI fails.
const TestCa& test_ca();

}  // namespace lm::test
