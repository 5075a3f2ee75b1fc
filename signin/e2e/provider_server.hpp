// A tiny identity provider for the end-to-end tests: HTTP/1.0 on a free
// loopback port, one request per connection, answered from a table of paths.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relay::signin::testing {

struct HttpRequest {
  std::string path;    // with its query
  std::string cookie;  // the Cookie header, empty when none
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class ProviderServer {
 public:
  using Route = std::function<HttpReply(const HttpRequest&)>;

  // Routes by path without the query; unknown paths get 404.
  explicit ProviderServer(std::map<std::string, Route> routes);
  ~ProviderServer();
  ProviderServer(const ProviderServer&) = delete;
  ProviderServer& operator=(const ProviderServer&) = delete;

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path) const;
  // The same server under another origin, "http://localhost:PORT" followed by
  // `path`: what a page of url() embeds as a cross-origin frame.
  std::string urlOnOtherHost(const std::string& path) const;
  // Every request so far, in arrival order.
  std::vector<HttpRequest> requests() const;
  // Waits up to `seconds` until a request for `path` (query ignored) arrived.
  bool waitForRequest(const std::string& path, int seconds) const;

 private:
  void serve();
  void answer(int client);

  std::map<std::string, Route> routes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

}  // namespace relay::signin::testing
