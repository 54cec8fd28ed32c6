/*
 * Calls launch_host directly, without the page command in between, to check what a share takes
 * from a stored record and what it draws anew. The result has two halves that are compared
 * separately: `info`, the normalised card for the page, and `resume`, the record to store. The
 * last tests check the texts for a busy port and for the machine's own address.
 */
#include "app/host_launch.hpp"
#include "app/local_address.hpp"
#include "core/access_code.hpp"
#include "integration/app/host_fixture.hpp"

namespace lm::app::test {
namespace {

HostResume record(std::string id, std::string code, bool internet) {
  HostResume r;
  // Neighbouring bytes differ (200, 199, 198...), so a seed that was shifted or reversed on the
  // way would not compare equal.
  for (std::size_t i = 0; i < r.seed.size(); ++i) r.seed[i] = static_cast<std::uint8_t>(200 - i);
  r.id = std::move(id);
  r.code = std::move(code);
  r.internet = internet;
  return r;
}

TEST_F(HostTest, AResumedShareKeepsTheRecordsValues) {
  auto app = make_app(config());
  struct Case {
    HostResume given;
    bool caller_internet;
    std::optional<SecretText> key;
    HostInfo expected;  // address checked apart for the LAN
  };
  // Both cases give the caller's flag the opposite value of the record's, so a launch that
  // followed the caller would fail. They also cover normalising: "ab-cd-ef" and " abcdef " both
  // become "ABCDEF", and "987654321" gains its spaces.
  const Case cases[] = {
      {record("987 654 321", "ab-cd-ef", false), true, std::nullopt, {"987 654 321", "ABCDEF", "", false}},
      {record("987654321", " abcdef ", true), false, SecretText(kRelayKey),
       {"987 654 321", "ABCDEF", "Internet \xC2\xB7 servidor AWS", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.id);
    auto launched = launch_host(*app, c.given, c.caller_internet, c.key);
    ASSERT_TRUE(launched) << launched.error().message();
    EXPECT_EQ(launched->info.id, c.expected.id);
    EXPECT_EQ(launched->info.code, c.expected.code);
    EXPECT_EQ(launched->info.internet, c.expected.internet) << "the record's flag, not the caller's";
    // A LAN address depends on the machine and on the port the system picked, so only the fixed
    // Internet text is compared.
    if (c.expected.internet) {
      EXPECT_EQ(launched->info.address, c.expected.address);
    }
    EXPECT_EQ(launched->resume, c.given) << "the record's texts are carried over as stored";
  }
}

TEST_F(HostTest, ADamagedRecordOrAMissingKeyFailsTheLaunch) {
  auto app = make_app(config());
  struct Case {
    HostResume given;
    std::optional<SecretText> key;
    std::string error;
  };
  // The expected texts come from the parsers themselves, so the launch must pass their errors on
  // unchanged. "ABCDE" is one character short and "ABCDEI" has a letter that codes do not use. The
  // last record is sound and fails only because its own flag asks for the Internet while no key is
  // given.
  const Case cases[] = {
      {record("12 34", "ABCDEF", false), std::nullopt, DeviceId::parse("12 34").error().display()},
      {record("987 654 321", "ABCDE", false), std::nullopt, AccessCode::parse("ABCDE").error().display()},
      {record("987 654 321", "ABCDEI", false), std::nullopt, AccessCode::parse("ABCDEI").error().display()},
      {record("987 654 321", "ABCDEF", true), std::nullopt, kSaveKeyFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto launched = launch_host(*app, c.given, false, c.key);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message(), c.error);
  }
}

TEST_F(HostTest, EveryNewShareDrawsItsOwnIdentity) {
  auto app = make_app(config());
  // No record is passed, so the identity has to be drawn. Both launches stay alive together in
  // Internet mode.
  auto a = launch_host(*app, std::nullopt, true, SecretText(kRelayKey));
  auto b = launch_host(*app, std::nullopt, true, SecretText(kRelayKey));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->resume.seed, b->resume.seed);
  EXPECT_NE(a->info.id, b->info.id);
  EXPECT_EQ(a->resume.id, a->info.id);
  EXPECT_EQ(a->resume.code, a->info.code);
}

TEST_F(HostTest, PortUnavailableTextCarriesTheSystemsWording) {
  EXPECT_EQ(port_unavailable_error(asio::error::address_in_use),
            "Porta 47799 indisponivel: Address already in use");
}

TEST_F(HostTest, LocalAddressProbeClosesItsSocketAndAnswersAnAddressOrNone) {
  // The test opens and binds the socket itself, so finding it closed afterwards can only be the
  // work of the call.
  asio::ip::udp::socket socket(rt.executor());
  socket.open(asio::ip::udp::v4());
  socket.bind({asio::ip::address_v4::any(), 0});
  auto text = local_ipv4_text(socket);
  EXPECT_FALSE(socket.is_open());
  if (text) {
    error_code ec;
    auto address = asio::ip::make_address_v4(*text, ec);
    EXPECT_FALSE(ec) << *text;
    EXPECT_FALSE(address.is_unspecified());
  }
  auto whole = local_address_text(rt.executor());
  EXPECT_EQ(whole, text.value_or("IP-DESTA-MAQUINA"));
  EXPECT_EQ(unknown_local_ip_text(), "IP-DESTA-MAQUINA");
}

}  // namespace
}  // namespace lm::app::test
