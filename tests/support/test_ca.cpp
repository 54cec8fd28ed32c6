/*
 * One openssl script makes a root and a server certificate signed by it in a temporary folder; the
 * results are read into strings and the folder is deleted. The first call of test_ca() does this
 * work, and later calls share its result.
 */
#include "support/test_ca.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lm::test {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

TestCa make_test_ca() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lm-test-ca-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir = pattern;
  // Clients connect by name or by address, so both are listed as subject alternative names.
  std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                    "basicConstraints=critical,CA:FALSE\n"
                                    "extendedKeyUsage=serverAuth\n";
  const std::string d = dir.string();
  // The && chain stops at the first failure and passes its status on. -nodes leaves the keys
  // unencrypted, so a server loads them without a passphrase.
  const std::string script =
      "cd '" + d + "' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem "
      "-days 2 -subj '/CN=Lumora Test Root' "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr "
      "-subj '/CN=localhost' && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
      "-extfile ext.cnf";
  const std::string command = "(" + script + ") >/dev/null 2>&1";
  int status = std::system(command.c_str());
  // Files are read and the folder removed before the status is checked, so a failed run is cleaned
  // up too; a missing file reads as an empty string.
  TestCa ca{read_file(dir / "ca.pem"), read_file(dir / "server.pem"), read_file(dir / "server.key")};
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (status != 0 || ca.root_pem.empty() || ca.server_key_pem.empty()) {
    throw std::runtime_error("openssl could not make the test CA");
  }
  return ca;
}

}  // namespace

const TestCa& test_ca() {
  // Initialisation is thread-safe, and if it throws, the next call tries again.
  static const TestCa ca = make_test_ca();
  return ca;
}

}  // namespace lm::test
