#!/bin/sh
# Makes, at build time, the deployment of a test build of the program: a
# minisign key pair, an update root with a certificate for 127.0.0.1 signed by
# it, and the source that builds the public key and root into the program.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
rm -f update.pub update.key
minisign -G -W -p update.pub -s update.key >/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root.key -out root.pem -days 30 \
  -subj '/CN=Lumora E2E Update Root' \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
  -subj '/CN=127.0.0.1' 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA root.pem -CAkey root.key -CAcreateserial -out server.pem -days 30 \
  -extfile server.ext 2>/dev/null
cat > e2e_deployment.cpp.tmp <<SOURCE
// Generated at build time for the end-to-end update test; never shipped.
#include "app/embedded_config.hpp"
#include "update/update_settings.hpp"

namespace lm::update {

UpdaterSettings default_updater_settings() {
  UpdaterSettings settings;
  settings.config.endpoints = {"https://updates.lumora.invalid/updates/latest.json"};
  settings.config.pubkey = "$(base64 -w0 update.pub)";
  settings.root_pem = R"lm_root($(cat root.pem)
)lm_root";
  settings.running_version = std::string(app::embedded::kVersion);
  return settings;
}

}  // namespace lm::update
SOURCE
mv e2e_deployment.cpp.tmp e2e_deployment.cpp
