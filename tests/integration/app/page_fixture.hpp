#pragma once
// Two PCs in one process: a sharing App and a controlling App on one runtime,
// driven only through the page's commands.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "platform/fake/fake_data_protection.hpp"
#include "platform/fake/fake_input_sink.hpp"
#include "platform/fake/fake_screen.hpp"
#include "support/eventually.hpp"
#include "support/page_call.hpp"
#include "support/temp_dir.hpp"

namespace lm::app::test {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

struct Pc {
  lm::test::TempDir dir;
  std::shared_ptr<platform::FakeScreen> screen = std::make_shared<platform::FakeScreen>(320, 180, 0x336699);
  std::shared_ptr<platform::FakeInputSink> sink = std::make_shared<platform::FakeInputSink>();
  std::unique_ptr<App> app;

  lm::test::PageAnswer call(std::string command, const Json& args = Json::object()) {
    return lm::test::page_call(*app, std::move(command), args);
  }
  Json snapshot() { return call("snapshot").value; }
};

// A PC of the test on loopback: an ephemeral LAN port, short pauses between
// sessions, its folders under its own directory.
inline AppConfig loopback_config(Pc& pc, Duration pause) {
  AppConfig c;
  c.lan_bind_address = "127.0.0.1";
  c.lan_port = 0;
  c.lan_pause = pause;
  c.internet_pause = pause;
  c.data_dir = pc.dir / "data";
  c.config_dir = pc.dir / "config";
  c.timeouts.host_handshake = 10s;
  c.timeouts.controller_connect = 5s;
  c.timeouts.controller_handshake = 10s;
  return c;
}

inline void boot_pc(Pc& pc, Runtime& rt, AppConfig c) {
  pc.app = std::make_unique<App>(rt, std::move(c),
                                 AppPlatform{pc.screen, pc.sink, std::make_shared<platform::FakeDataProtection>()});
}

class PageSessionTest : public testing::Test {
 protected:
  AppConfig config(Pc& pc) const { return loopback_config(pc, 300ms); }
  void boot(Pc& pc, AppConfig c) { boot_pc(pc, rt, std::move(c)); }
  ~PageSessionTest() override {
    host.app.reset();
    viewer.app.reset();
    rt.shutdown();
  }

  static bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
    return lm::test::eventually(pred, limit);
  }
  bool viewer_connected() { return viewer.snapshot()["viewer"]["connected"] == true; }
  bool host_connected() { return host.snapshot()["host"]["connected"] == true; }

  static Json connect_args(const Json& card, std::string address, bool internet = false) {
    Json args = {{"address", address}, {"id", card["id"]}, {"code", card["code"]}};
    if (internet) args["internet"] = true;
    return args;
  }

  Runtime rt{4, 4};
  Pc host;
  Pc viewer;
};

// The port of a LAN card's address "{ip}:{port}".
inline std::string lan_port_of(const Json& card) {
  const std::string address = card["address"];
  return address.substr(address.rfind(':') + 1);
}

}  // namespace lm::app::test
