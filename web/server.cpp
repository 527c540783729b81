#include "web/server.h"

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <ctime>
#include <deque>
#include <optional>
#include <set>

#include "web/assets.h"
#include "web/nodes_json.h"
#include "web/token.h"
#include "web/viewer.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// How long a door may take to greet a page that opens it.
constexpr auto kAnswerTime = std::chrono::seconds(10);
// A page's request line and headers; nothing it sends is larger (the keys of one message).
constexpr size_t kMaxRequest = 16 * 1024;
// A connection whose request has not come by then is closed (a browser opens some ahead).
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr size_t kMaxMessage = 64 * 1024;
// The page's own rules for the browser: its files only, no framing by other sites, and
// the token never leaves in a Referer header.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data:; font-src 'self' data:; frame-ancestors 'none'";

int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

std::string_view PathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// The PC keys of the page's buttons (the door's sysop keys).
bool ButtonKey(std::string_view name, uint8_t* scan) {
  if (name == "chat")
    *scan = 46;  // Alt-C
  else if (name == "hangup")
    *scan = 35;  // Alt-H
  else if (name == "shell")
    *scan = 36;  // Alt-J
  else
    return false;
  return true;
}

class PageSession;

}  // namespace

struct Server::State : std::enable_shared_from_this<Server::State> {
  State(asio::io_context& io, const Options& o, std::string t, monitor::NodeSet& n)
      : io(io), options(o), token(std::move(t)), nodes(n), acceptor(io), nodesFd(io), timer(io) {}

  void Accept();
  void WatchNodes();
  void NodesChanged();
  std::string Board() const { return NodesJson(nodes.Nodes(), Now()); }

  asio::io_context& io;
  Options options;
  std::string token;
  monitor::NodeSet& nodes;
  tcp::acceptor acceptor;
  asio::posix::stream_descriptor nodesFd;
  asio::steady_timer timer;  // armed only while a door's answer is awaited
  std::set<PageSession*> pages;
};

namespace {

// One page's WebSocket: the board to it whenever it changes; the node it opened.
class PageSession : public std::enable_shared_from_this<PageSession>, public Viewer::Events {
 public:
  PageSession(tcp::socket socket, std::shared_ptr<Server::State> server)
      : ws_(std::move(socket)),
        server_(std::move(server)),
        doorFd_(ws_.get_executor()),
        lentFd_(ws_.get_executor()),
        answerTimer_(ws_.get_executor()) {}
  ~PageSession() override { server_->pages.erase(this); }

  void Run(http::request<http::string_body> request) {
    ws_.read_message_max(kMaxMessage);
    // A handshake has its time; an open page has none, so an idle page wakes nothing.
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(30);
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->server_->pages.insert(self.get());
      self->Send(self->server_->Board());
      self->Read();
    });
  }

  void Send(std::string text) {
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) WriteNext();
  }

  // Viewer::Events
  void Terminal(std::string_view bytes) override {
    Send("{\"t\":\"screen\",\"d\":" + JsonUtf8(bytes) + "}");
  }
  void Attached(int rows) override {
    answerTimer_.cancel();
    Send("{\"t\":\"attached\",\"rows\":" + std::to_string(rows) + "}");
  }
  void Ended(const std::string& why) override {
    Send("{\"t\":\"ended\",\"why\":" + JsonText(why) + "}");
  }

 private:
  void WriteNext() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code error, size_t) {
                      if (error) return;
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->WriteNext();
                    });
  }

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
      if (error) {
        self->Close();
        return;
      }
      const std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->Take(message);
      self->Read();
    });
  }

  void Take(const std::string& message) {
    if (message.empty()) return;
    const std::string_view rest = std::string_view(message).substr(1);
    switch (message[0]) {
      case 'o':
        OpenNode(std::string(rest));
        break;
      case 'k':
        if (viewer_) viewer_->Typed(rest);
        AfterViewer();
        break;
      case 'b': {
        uint8_t scan;
        if (viewer_ && ButtonKey(rest, &scan)) viewer_->Press(0, scan);
        break;
      }
      case 'l':
        if (viewer_) viewer_->Detach();
        AfterViewer();
        break;
      default:
        break;
    }
  }

  void OpenNode(const std::string& name) {
    CloseViewer();
    std::string path, error;
    // Only a socket of the board's own, by its plain name: never a path of the page's.
    if (!server_->nodes.PathOf(name, &path)) {
      Ended("no such node on the board");
      return;
    }
    viewer_ = std::make_unique<Viewer>(*this);
    if (!viewer_->Open(path, &error)) {
      viewer_.reset();
      Ended(error);
      return;
    }
    doorFd_.assign(dup(viewer_->Fd()));
    WaitDoor();
    answerTimer_.expires_after(kAnswerTime);
    answerTimer_.async_wait([weak = weak_from_this()](beast::error_code error) {
      auto self = weak.lock();
      if (error || !self || !self->viewer_) return;
      self->viewer_->GiveUp();
      self->AfterViewer();
    });
  }

  void WaitDoor() {
    doorFd_.async_wait(asio::posix::descriptor_base::wait_read,
                       [weak = weak_from_this()](beast::error_code error) {
                         auto self = weak.lock();
                         if (error || !self || !self->viewer_) return;
                         self->viewer_->TakeDoor();
                         if (self->AfterViewer()) self->WaitDoor();
                       });
  }

  void WaitLent() {
    lentFd_.async_wait(asio::posix::descriptor_base::wait_read,
                       [weak = weak_from_this()](beast::error_code error) {
                         auto self = weak.lock();
                         if (error || !self || !self->viewer_) return;
                         self->viewer_->TakeLent();
                         if (self->AfterViewer() && self->lentFd_.is_open()) self->WaitLent();
                       });
  }

  // Follows the viewer's descriptors after it has acted; false once it is done.
  bool AfterViewer() {
    if (!viewer_) return false;
    if (viewer_->Done()) {
      CloseViewer();
      return false;
    }
    const int lent = viewer_->LentFd();
    if (lentFd_.is_open() && (lent < 0 || viewer_->Lends() != lends_)) {
      lentFd_.cancel();
      lentFd_.close();
    }
    if (lent >= 0 && !lentFd_.is_open()) {
      lends_ = viewer_->Lends();
      lentFd_.assign(dup(lent));
      WaitLent();
    }
    return true;
  }

  void CloseViewer() {
    answerTimer_.cancel();
    beast::error_code ignored;
    if (doorFd_.is_open()) doorFd_.close(ignored);
    if (lentFd_.is_open()) lentFd_.close(ignored);
    viewer_.reset();  // detaches
  }

  void Close() {
    CloseViewer();
    server_->pages.erase(this);
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<Server::State> server_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::unique_ptr<Viewer> viewer_;
  asio::posix::stream_descriptor doorFd_, lentFd_;
  unsigned lends_ = 0;
  asio::steady_timer answerTimer_;
};

// One HTTP connection: the token first, then the page's files or the WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Server::State> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}

  void Read() {
    parser_.emplace();
    parser_->header_limit(kMaxRequest);
    parser_->body_limit(kMaxRequest);
    stream_.expires_after(kRequestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       if (!error) self->Handle(self->parser_->release());
                     });
  }

 private:
  void Handle(http::request<http::string_body> request) {
    const std::string_view target(request.target().data(), request.target().size());
    if (!Authorized(target, server_->token)) {
      Respond(request, http::status::forbidden, "text/plain; charset=utf-8",
              "403 Forbidden: the page's address needs its token (zarnad-web printed it).\n");
      return;
    }
    if (websocket::is_upgrade(request)) {
      if (PathOf(target) != "/ws") {
        Respond(request, http::status::not_found, "text/plain; charset=utf-8", "404\n");
        return;
      }
      stream_.expires_never();
      std::make_shared<PageSession>(stream_.release_socket(), server_)->Run(std::move(request));
      return;
    }
    const Asset* asset = FindAsset(PathOf(target));
    if (!asset || (request.method() != http::verb::get && request.method() != http::verb::head)) {
      Respond(request, asset ? http::status::method_not_allowed : http::status::not_found,
              "text/plain; charset=utf-8", asset ? "405\n" : "404\n");
      return;
    }
    std::string body(asset->body);
    if (asset->path == "/") {
      // The page's own addresses carry the token (the token is checked and plain text).
      const std::string token = QueryValue(target, "token");
      for (size_t at; (at = body.find("@TOKEN@")) != std::string::npos;) body.replace(at, 7, token);
    }
    Respond(request, http::status::ok, asset->type, std::move(body));
  }

  void Respond(const http::request<http::string_body>& request, http::status status,
               std::string_view type, std::string body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::server, "zarnad-web");
    response->set(http::field::content_type, std::string(type));
    response->set(http::field::cache_control, "no-store");
    response->set("Content-Security-Policy", kPolicy);
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    // One request a connection: the page loads its few files once, and no idle connection
    // is left with a timer running.
    response->keep_alive(false);
    const bool head = request.method() == http::verb::head;
    response->body() = std::move(body);
    response->prepare_payload();
    if (head) response->body().clear();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, size_t) {
                        beast::error_code ignored;
                        if (!error)
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Server::State> server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void Server::State::Accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code error, tcp::socket socket) {
    if (!error) std::make_shared<HttpSession>(std::move(socket), self)->Read();
    if (self->acceptor.is_open()) self->Accept();
  });
}

void Server::State::WatchNodes() {
  nodesFd.async_wait(asio::posix::descriptor_base::wait_read,
                     [self = shared_from_this()](beast::error_code error) {
                       if (error) return;
                       self->NodesChanged();
                       self->WatchNodes();
                     });
}

// The board's news to every page; a moment the node set waits for arms the timer.
void Server::State::NodesChanged() {
  if (nodes.Update()) {
    const std::string board = Board();
    for (PageSession* page : pages) page->Send(board);
  }
  const int timeout = nodes.TimeoutMs();
  timer.cancel();
  if (timeout < 0) return;
  timer.expires_after(std::chrono::milliseconds(timeout));
  timer.async_wait([self = shared_from_this()](beast::error_code error) {
    if (!error) self->NodesChanged();
  });
}

Server::Server(asio::io_context& io, const Options& options, std::string token,
               monitor::NodeSet& nodes)
    : state_(std::make_shared<State>(io, options, std::move(token), nodes)) {}

Server::~Server() {
  beast::error_code ignored;
  state_->acceptor.close(ignored);
  state_->nodesFd.close(ignored);
  state_->timer.cancel();
}

bool Server::Start(std::string* error) {
  beast::error_code e;
  const auto address = asio::ip::make_address(state_->options.address, e);
  tcp::endpoint endpoint(address, state_->options.port);
  if (!e) state_->acceptor.open(endpoint.protocol(), e);
  if (!e) state_->acceptor.set_option(asio::socket_base::reuse_address(true), e);
  if (!e) state_->acceptor.bind(endpoint, e);
  if (!e) state_->acceptor.listen(asio::socket_base::max_listen_connections, e);
  if (e) {
    *error = "cannot listen on " + state_->options.address + ":" +
             std::to_string(state_->options.port) + ": " + e.message();
    return false;
  }
  state_->nodesFd.assign(dup(state_->nodes.Fd()));
  state_->Accept();
  state_->WatchNodes();
  state_->NodesChanged();  // a door's moment may already be pending
  return true;
}

unsigned short Server::Port() const {
  beast::error_code ignored;
  return state_->acceptor.local_endpoint(ignored).port();
}

}  // namespace web
