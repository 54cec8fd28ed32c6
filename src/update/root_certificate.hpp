#pragma once
// One parsed X.509 root certificate, shared by the clients that trust it.

#include <memory>
#include <string_view>

#include "core/error.hpp"

typedef struct x509_st X509;

namespace lm::update {

class RootCertificate {
 public:
  // Exactly one certificate in PEM form.
  static Result<RootCertificate> parse(std::string_view pem);
  X509* get() const noexcept { return cert_.get(); }

 private:
  explicit RootCertificate(std::shared_ptr<X509> cert) : cert_(std::move(cert)) {}
  std::shared_ptr<X509> cert_;
};

}  // namespace lm::update
