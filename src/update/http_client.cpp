#include "update/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <exception>
#include <memory>
#include <new>

namespace lm::update {
namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Transfer {
  const HttpClientBuilder* client = nullptr;
  const HttpLimits* limits = nullptr;
  std::vector<std::uint8_t> body;
  bool too_large = false;
  // What a callback threw; the callback then made curl abort.
  std::exception_ptr thrown;
};

// Every callback's body runs through this: an exception unwinding through
// curl's C frames would skip its cleanup or end the program.
template <typename Result, typename Body>
Result guarded(Transfer* t, Result abort, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    t->thrown = std::current_exception();
    return abort;
  }
}

std::string thrown_text(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return "not enough memory for the response";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unexpected error while receiving";
  }
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Any count other than the one given makes curl abort the transfer.
  return guarded(t, std::size_t{0}, [&]() -> std::size_t {
    const std::size_t n = size * count;
    if (t->limits->max_body && t->body.size() + n > t->limits->max_body) {
      t->too_large = true;
      return 0;
    }
    t->body.insert(t->body.end(), data, data + n);
    return n;
  });
}

// Adds the extra roots to the store curl has already filled with the system's.
CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return guarded(t, CURLE_ABORTED_BY_CALLBACK, [&] {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    // Adding fails harmlessly when the certificate is there already.
    for (const auto& root : t->client->extra_roots) X509_STORE_add_cert(store, root.get());
    return CURLE_OK;
  });
}

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const HttpClientBuilder& client, const HttpLimits& limits) {
  static CurlGlobal global;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("could not create an HTTP client");
  CURL* c = easy.get();
  Transfer transfer{&client, &limits, {}, false, {}};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // The store is changed per client, so no handle may share a cached one.
  curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "lumora-updater");
  if (client.proxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, client.proxy->c_str());
  } else if (!client.system_proxy) {
    // An empty proxy disables the environment's; "*" exempts every host as well.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  }
  if (limits.total.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  if (limits.stall.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.stall.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  }
  if (limits.max_body) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));

  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  const CURLcode rc = curl_easy_perform(c);
  if (transfer.thrown) {
    return fail("request to " + server_excerpt(url) + " failed: " + thrown_text(transfer.thrown));
  }
  if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return fail("the response from " + server_excerpt(url) + " is larger than " + std::to_string(limits.max_body) +
                " bytes");
  }
  if (rc != CURLE_OK) {
    std::string text = detail[0] ? detail : curl_easy_strerror(rc);
    return fail("request to " + server_excerpt(url) + " failed: " + text);
  }
  HttpResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace lm::update
