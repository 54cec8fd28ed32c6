/*
 * Parses PEM text into an X509 held by a shared pointer, so copies of a RootCertificate share one
 * certificate and the last one frees it.
 */
#include "update/root_certificate.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

namespace lm::update {

Result<RootCertificate> RootCertificate::parse(std::string_view pem) {
  // OpenSSL queues errors per thread; an older one left there would be reported below as the
  // reason.
  ERR_clear_error();
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!cert) {
    char reason[256] = "no certificate";
    if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    return fail(std::string("the update root certificate cannot be parsed: ") + reason);
  }
  return RootCertificate(std::shared_ptr<X509>(cert, X509_free));
}

}  // namespace lm::update
