// SPDX-License-Identifier: MIT
#include "page_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Returns the address in network byte order, as inet_pton writes it, so it compares directly with
// the masks built by htonl below; a string inet_pton rejects leaves 0.
uint32_t Ip(const char* dotted) {
  in_addr in{};
  inet_pton(AF_INET, dotted, &in);
  return in.s_addr;
}

TEST(ChooseGateway, TheFirstOnLinkGatewayOfTheModemsOwnRoutes) {
  const unsigned modem = 7;
  const unsigned lan = 3;
  const std::vector<ORV_Subnet> subnet = {{Ip("192.0.2.114"), htonl(0xffffff00)}};
  const struct {
    std::vector<ORV_Route> routes;
    const char* gateway;
    const char* why;
  } cases[] = {
      {{{lan, Ip("192.0.2.9")}, {modem, Ip("192.0.2.1")}, {modem, Ip("192.0.2.7")}},
       "192.0.2.1",
       ""},
      {{{modem, 0}}, "", "no route on enx1 has a gateway"},
      {{{lan, Ip("192.0.2.1")}}, "", "no route on enx1 has a gateway"},
      {{{modem, Ip("198.51.100.1")}}, "", "198.51.100.1 of enx1 is outside"},
      {{{modem, Ip("198.51.100.1")}, {modem, Ip("192.0.2.1")}}, "192.0.2.1", ""},
      {{{modem, Ip("192.0.2.114")}}, "", "outside its subnet"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(c.gateway, ChooseGateway(c.routes, modem, "enx1", subnet, why));
    // An empty `why` is found at position 0 of any string, so this check passes for every case
    // that expects a gateway.
    EXPECT_NE(std::string::npos, why.find(c.why)) << why;
  }
  std::string why;
  // With no subnet at all, no gateway is chosen and `why` is set to exactly this message.
  EXPECT_EQ("", ChooseGateway({{modem, Ip("192.0.2.1")}}, modem, "enx1", {}, why));
  EXPECT_EQ("enx1 has no IPv4 address", why);
}

// The defaults file as systemd's EnvironmentFile= gives ADDRESS to the unit.
TEST(ConfiguredAddress, TheLastAddressLineUnquoted) {
  const struct {
    const char* text;
    const char* address;
  } cases[] = {
      {"", "--gateway"},
      {"# ADDRESS=http://192.0.2.9\n", "--gateway"},
      {"ADDRESS=http://192.0.2.1\n", "http://192.0.2.1"},
      {"  ADDRESS=\"http://192.0.2.1/a b\"  \n", "http://192.0.2.1/a b"},
      {"ADDRESS=http://192.0.2.1\nADDRESS=\n", ""},
      {"ADDRESS='--gateway'", "--gateway"},
  };
  char path[] = "/tmp/orv-defaults.XXXXXX";
  ASSERT_EQ(0, close(mkstemp(path)));
  for (const auto& c : cases) {
    // The temporary stream truncates the file and is flushed when it is destroyed at the end of
    // this statement, before ConfiguredAddress reads the file.
    std::ofstream(path) << c.text;
    EXPECT_EQ(c.address, ConfiguredAddress(path)) << c.text;
  }
  unlink(path);
  EXPECT_EQ("--gateway", ConfiguredAddress("/nonexistent/orv-launcher"));
  EXPECT_TRUE(WantsGateway("") && WantsGateway("--gateway") && !WantsGateway("http://x/"));
}

}  // namespace
