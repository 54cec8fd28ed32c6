#pragma once
// The updater: asks the endpoint for a newer release, downloads its package
// and verifies the signature, and installs it quietly. Built fresh for every
// update cycle from the configuration and the running version.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "update/http_client.hpp"
#include "update/installer.hpp"
#include "update/minisign.hpp"
#include "update/release.hpp"
#include "update/semver.hpp"

namespace lm::update {

// The updater's section of the application's configuration.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  bool require_signed_version = true;
};

// A newer release found by a check.
using Update = Release;

// The updater's own values; the loop's settings start from them too.
inline constexpr std::chrono::seconds kRequestTimeout{120};
inline constexpr std::chrono::seconds kDownloadStall{60};
inline constexpr std::size_t kMaxPackage = std::size_t{256} << 20;
inline constexpr const char* kTargetPlatform = "linux-x86_64";

class Updater;

class UpdaterBuilder {
 public:
  UpdaterBuilder(UpdaterConfig config, std::string running_version);

  UpdaterBuilder& timeout(std::chrono::milliseconds request_timeout);
  // Only https endpoints are accepted.
  Result<> endpoints(std::vector<std::string> urls);
  UpdaterBuilder& client_hook(ClientHook hook);
  UpdaterBuilder& target(std::string platform);
  UpdaterBuilder& download_limits(std::chrono::seconds stall, std::size_t max_package);
  UpdaterBuilder& install_target(InstallTarget target);

  Result<Updater> build() &&;

 private:
  UpdaterConfig config_;
  std::string running_version_;
  std::chrono::milliseconds timeout_{kRequestTimeout};
  ClientHook hook_;
  std::string target_ = kTargetPlatform;
  std::chrono::seconds stall_{kDownloadStall};
  std::size_t max_package_ = kMaxPackage;
  InstallTarget install_;
};

class Updater {
 public:
  // None when the endpoint answers 204 or announces no newer version.
  Result<std::optional<Update>> check() const;
  // Whether the install could create its new file beside the executable it
  // replaces; asked before a download that would otherwise be for nothing.
  Result<> check_install_folder() const;
  // The whole package, once its signature and signed version are verified.
  Result<std::vector<std::uint8_t>> download(const Update& update) const;
  // Returns only to report a failure (or when a test's exit hook returns).
  Result<> install(const Update& update, std::span<const std::uint8_t> package) const;

 private:
  friend class UpdaterBuilder;
  Updater() = default;
  HttpClientBuilder client() const;

  std::vector<std::string> endpoints_;
  MinisignPublicKey key_;
  bool require_signed_version_ = true;
  SemVer running_;
  std::chrono::milliseconds timeout_{0};
  ClientHook hook_;
  std::string target_;
  std::chrono::seconds stall_{0};
  std::size_t max_package_ = 0;
  InstallTarget install_;
};

}  // namespace lm::update
