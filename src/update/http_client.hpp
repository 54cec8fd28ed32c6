#pragma once
// HTTPS requests with libcurl for the updater. A client is described by a
// builder that the updater's client hook may change before each request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "update/root_certificate.hpp"

namespace lm::update {

struct HttpClientBuilder {
  // Extra trusted roots, beside the system's own.
  std::vector<RootCertificate> extra_roots;
  // An explicit proxy; absent: none set on the client.
  std::optional<std::string> proxy;
  // Whether proxies from the environment (https_proxy, ALL_PROXY, ...) apply.
  bool system_proxy = true;
};

using ClientHook = std::function<HttpClientBuilder(HttpClientBuilder)>;

struct HttpLimits {
  // Whole request, connect to last byte; zero: no overall limit.
  std::chrono::milliseconds total{0};
  // Abort when fewer than one byte per second arrives for this long; zero: never.
  std::chrono::seconds stall{0};
  std::size_t max_body = 0;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// GET over https only (redirects too). A transfer failure or a body over the
// limit is a failure; any HTTP status is an answer.
Result<HttpResponse> http_get(const std::string& url, const HttpClientBuilder& client, const HttpLimits& limits);

}  // namespace lm::update
