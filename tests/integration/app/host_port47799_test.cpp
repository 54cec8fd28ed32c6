// The one test on the program's real LAN port (serialised by a resource lock).

#include <boost/asio/ip/tcp.hpp>

#include "integration/app/host_fixture.hpp"

namespace lm::app::test {
namespace {

TEST_F(HostTest, TheDefaultPortIsSharedFreedAndBoundAgain) {
  auto c = config();
  // Puts back the defaults that `config()` replaced; the asserts below stop the test early if
  // those defaults change.
  c.lan_bind_address = AppConfig{}.lan_bind_address;
  c.lan_port = AppConfig{}.lan_port;
  ASSERT_EQ(c.lan_bind_address, "0.0.0.0");
  ASSERT_EQ(c.lan_port, 47799);
  auto first = make_app(c);
  auto second = make_app(c);

  auto info = start(*first, true, false);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->address.ends_with(":47799")) << info->address;

  auto busy = start(*second, true, false);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(), "Porta 47799 indisponivel: Address already in use");

  drop_share(*first);
  // A placeholder that each attempt overwrites. Starting is retried because drop_share returns
  // before the first share's task has let go of the port, and the last error is kept for the
  // failure message.
  Result<HostInfo> again = Error("");
  ASSERT_TRUE(eventually([&] { return (again = start(*second, true, false)).ok(); }))
      << again.error().message();
  EXPECT_TRUE(again->address.ends_with(":47799"));
}

}  // namespace
}  // namespace lm::app::test
