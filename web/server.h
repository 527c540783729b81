// zarnad-web's server: one page and its files over HTTP, and a WebSocket for each page that
// carries the board of nodes and, for the node the page opened, its screen and keys (see
// page/page.js for what goes over it). Boost.Beast does HTTP and WebSocket; everything runs
// in one thread on one io_context, and waits only for sockets: with the doors idle, no
// timer runs.
//
// Every request must carry the token (403 without it): the page, its files and the
// WebSocket alike. Nodes are opened only by the names of the board's own sockets.
#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "monitor/nodes.h"
#include "web/options.h"

namespace web {

class Server {
 public:
  Server(boost::asio::io_context& io, const Options& options, std::string token,
         monitor::NodeSet& nodes);
  ~Server();
  // Listens at the options' address; false with the reason.
  bool Start(std::string* error);
  // The port listened on (the one asked for, or the kernel's choice for port 0).
  unsigned short Port() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace web
