#include "provider_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace relay::signin::testing {
namespace {

std::string pathWithoutQuery(const std::string& path) { return path.substr(0, path.find('?')); }

// The request head (up to the blank line), or what arrived before the peer
// stopped sending.
std::string readHead(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd fd{client, POLLIN, 0};
    if (::poll(&fd, 1, 5000) <= 0) break;
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

HttpRequest parseHead(const std::string& head) {
  HttpRequest request;
  const auto firstSpace = head.find(' ');
  const auto secondSpace = head.find(' ', firstSpace + 1);
  if (firstSpace != std::string::npos && secondSpace != std::string::npos) {
    request.path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  }
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
    const auto next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? next : next - at - 2);
    if (line.rfind("Cookie:", 0) == 0 || line.rfind("cookie:", 0) == 0) {
      request.cookie = line.substr(line.find_first_not_of(' ', 7));
    }
    at = next;
  }
  return request;
}

void sendAll(int client, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

ProviderServer::ProviderServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ProviderServer::~ProviderServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string ProviderServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ProviderServer::urlOnOtherHost(const std::string& path) const {
  return "http://localhost:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> ProviderServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ProviderServer::waitForRequest(const std::string& path, int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& request : requests()) {
      if (pathWithoutQuery(request.path) == path) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void ProviderServer::serve() {
  while (!stopping_) {
    pollfd fd{listener_, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void ProviderServer::answer(int client) {
  const HttpRequest request = parseHead(readHead(client));
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const auto route = routes_.find(pathWithoutQuery(request.path));
  const HttpReply reply =
      route == routes_.end() ? HttpReply{404, {}, "not found"} : route->second(request);
  std::string bytes = "HTTP/1.0 " + std::to_string(reply.status) + " Test\r\n";
  for (const auto& [name, value] : reply.headers) bytes += name + ": " + value + "\r\n";
  bytes += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  bytes += "Connection: close\r\n\r\n" + reply.body;
  sendAll(client, bytes);
}

}  // namespace relay::signin::testing
