// zarnad-web [--listen [ADDRESS:]PORT] [--token-file FILE] DIR: the node monitor in a web
// page. It prints the page's address with its token on a line of its own.
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/nodes.h"
#include "web/options.h"
#include "web/server.h"
#include "web/token.h"

namespace {

int Fail(const std::string& reason) {
  std::fprintf(stderr, "zarnad-web: %s\n", reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  web::Options options;
  std::string error;
  if (!web::ParseOptions(args, &options, &error)) {
    std::fprintf(stderr,
                 "zarnad-web: %s\n"
                 "usage: zarnad-web [--listen [ADDRESS:]PORT] [--token-file FILE] DIR\n"
                 "  serves a page with the board of the doors whose sockets are in DIR (or\n"
                 "  that a pattern such as DIR/node%%N.sock names) at 127.0.0.1:8023\n",
                 error.c_str());
    return 2;
  }
  std::string token;
  if (options.tokenFile.empty()) {
    token = web::NewToken();
    if (token.empty()) return Fail("the kernel gives no random bytes for a token");
  } else if (!web::ReadTokenFile(options.tokenFile, &token, &error)) {
    return Fail(error);
  }
  // This program draws the doors' screens only for pages: nothing of this terminal's.
  setenv("ZARN_LOCAL", "none", 1);
  signal(SIGPIPE, SIG_IGN);

  monitor::Place place;
  if (!monitor::ParsePlace(options.where, &place, &error))
    return Fail(options.where + ": " + error);
  monitor::NodeSet nodes(place);
  if (!nodes.Open(&error)) return Fail(error);

  boost::asio::io_context io(1);
  web::Server server(io, options, token, nodes);
  if (!server.Start(&error)) return Fail(error);
  boost::asio::signal_set stop(io, SIGINT, SIGTERM, SIGHUP);
  stop.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });

  const bool v6 = options.address.find(':') != std::string::npos;
  const std::string base = "http://" + (v6 ? "[" + options.address + "]" : options.address) + ":" +
                           std::to_string(server.Port()) + "/";
  if (!web::IsLoopback(options.address))
    std::fprintf(stderr,
                 "zarnad-web: listening beyond this machine on plain HTTP: the token crosses "
                 "the network in the clear (see the README for a web server or SSH tunnel)\n");
  if (options.tokenFile.empty()) {
    std::printf("%s?token=%s\n", base.c_str(), token.c_str());
  } else {
    std::printf("%s?token=(the token of %s)\n", base.c_str(), options.tokenFile.c_str());
  }
  std::fflush(stdout);
  io.run();
  return 0;
}
