/*
 * Turns configuration into an Updater and uses it to find, fetch and install a release. The
 * builder collects values and build tests them, so a built Updater has at least one https
 * endpoint, a parsed key and a parsed running version. Callers go from check to download with the
 * update it found, then to install with the bytes download returned. The signature is tested in
 * download alone, and the const methods keep no result, so everything passes through the caller.
 */
#include "update/updater.hpp"

#include <cctype>

#include "core/utf8.hpp"
#include "update/install_folder.hpp"
#include "update/package.hpp"
#include "update/release.hpp"

namespace lm::update {
namespace {

// 1 MiB (1048576 bytes), the size limit for an endpoint's answer in check; packages have their own
// limit, max_package_.
constexpr std::size_t kMaxReleaseDescription = std::size_t{1} << 20;

std::string body_text(const std::vector<std::uint8_t>& body) { return {body.begin(), body.end()}; }

bool is_https(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

// Both ways in, the configuration and a replaced list, pass here.
Result<> require_https(const std::vector<std::string>& urls) {
  // An empty list passes here; build refuses it separately.
  for (const auto& url : urls) {
    if (!is_https(url)) return fail("update endpoints must use https: " + server_excerpt(url));
  }
  return {};
}

}  // namespace

UpdaterBuilder::UpdaterBuilder(UpdaterConfig config, std::string running_version)
    : config_(std::move(config)), running_version_(std::move(running_version)) {}

UpdaterBuilder& UpdaterBuilder::timeout(std::chrono::milliseconds request_timeout) {
  timeout_ = request_timeout;
  return *this;
}

Result<> UpdaterBuilder::endpoints(std::vector<std::string> urls) {
  // Tested before the assignment, so a refused list leaves the earlier endpoints in place.
  if (auto https = require_https(urls); !https) return https;
  config_.endpoints = std::move(urls);
  return {};
}

UpdaterBuilder& UpdaterBuilder::client_hook(ClientHook hook) {
  hook_ = std::move(hook);
  return *this;
}

UpdaterBuilder& UpdaterBuilder::target(std::string platform) {
  target_ = std::move(platform);
  return *this;
}

UpdaterBuilder& UpdaterBuilder::download_limits(std::chrono::seconds stall, std::size_t max_package) {
  stall_ = stall;
  max_package_ = max_package;
  return *this;
}

UpdaterBuilder& UpdaterBuilder::install_target(InstallTarget target) {
  install_ = std::move(target);
  return *this;
}

// Runs on an rvalue because it moves the builder's values out; a builder is good for one build.
// All the tests come before the first move.
Result<Updater> UpdaterBuilder::build() && {
  if (config_.endpoints.empty()) return fail("no update endpoint is configured");
  if (auto https = require_https(config_.endpoints); !https) return unexpected(https.error());
  auto key = parse_minisign_public_key(config_.pubkey);
  if (!key) return unexpected(key.error());
  auto running = parse_semver(running_version_);
  if (!running) return unexpected(running.error());
  Updater u;
  u.endpoints_ = std::move(config_.endpoints);
  u.key_ = *key;
  u.require_signed_version_ = config_.require_signed_version;
  u.running_ = std::move(*running);
  u.timeout_ = timeout_;
  u.hook_ = std::move(hook_);
  u.target_ = std::move(target_);
  u.stall_ = stall_;
  u.max_package_ = max_package_;
  u.install_ = std::move(install_);
  return u;
}

HttpClientBuilder Updater::client() const { return hook_ ? hook_(HttpClientBuilder{}) : HttpClientBuilder{}; }

// A failed request, a status outside 2xx, or an unreadable description or version moves on to the
// next endpoint. Only the last such error is kept, so with two failing endpoints the caller sees
// the second one's.
Result<std::optional<Update>> Updater::check() const {
  // Each endpoint in turn; the first that answers decides.
  Error last("no update endpoint is configured");
  for (const auto& url : endpoints_) {
    auto response = http_get(url, client(), HttpLimits{timeout_, std::chrono::seconds(0), kMaxReleaseDescription});
    if (!response) {
      last = response.error();
      continue;
    }
    // Must come before the 2xx test, which 204 would pass, and its empty body would then fail to
    // parse as a release.
    if (response->status == 204) return std::optional<Update>{};
    if (response->status < 200 || response->status > 299) {
      last = Error("update endpoint " + server_excerpt(url) + " answered HTTP " + std::to_string(response->status));
      continue;
    }
    auto release = parse_release(body_text(response->body), target_);
    if (!release) {
      last = release.error();
      continue;
    }
    auto announced = parse_semver(release->version);
    if (!announced) {
      last = announced.error();
      continue;
    }
    // An equal or older version ends the check without asking later endpoints. With 1.9.0 running,
    // 1.9.0 and 1.8.5 give none, while 1.10.0 is newer because the parts compare as numbers.
    if (compare(*announced, running_) <= 0) return std::optional<Update>{};
    return std::optional<Update>(std::move(*release));
  }
  return unexpected(last);
}

Result<> Updater::check_install_folder() const {
  auto executable = install_destination(install_);
  if (!executable) return unexpected(executable.error());
  // The qualified name is needed: unqualified, it would find this member function instead of the
  // free function.
  return update::check_install_folder(*executable);
}

Result<std::vector<std::uint8_t>> Updater::download(const Update& update) const {
  auto response = http_get(update.url, client(), HttpLimits{std::chrono::milliseconds(0), stall_, max_package_});
  if (!response) return unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return fail("package download from " + server_excerpt(update.url) + " answered HTTP " + std::to_string(response->status));
  }
  // Verification needs the complete body, so the package is held in memory and no byte is returned
  // before the signature matches.
  auto comment = verify_minisign(key_, update.signature, response->body);
  if (!comment) return unexpected(comment.error());
  if (require_signed_version_) {
    const std::string signed_for = signed_version(*comment);
    if (signed_for.empty()) return fail("the package signature states no version");
    // Binds the package to the announcement: a correctly signed 1.9.0 package announced as 2.0.0
    // is refused. The texts must be identical, so "v2.0.0" does not match "2.0.0".
    if (signed_for != update.version) {
      return fail("the package was signed for version " + quoted_excerpt(signed_for) + ", not the announced " +
                  quoted_excerpt(update.version));
    }
  }
  return std::move(response->body);
}

// Does not verify the bytes again: pass only what download returned for the same update.
Result<> Updater::install(const Update&, std::span<const std::uint8_t> package) const {
  auto destination = install_destination(install_);
  if (!destination) return unexpected(destination.error());
  // The name passed on is that of the executable being replaced. If extraction fails,
  // install_executable is not reached.
  auto executable = extract_executable(package, destination->filename().string(), max_package_);
  if (!executable) return unexpected(executable.error());
  return install_executable(*executable, install_);
}

}  // namespace lm::update
