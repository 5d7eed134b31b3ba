// The datagrams a bound socket receives, gathered in order into one text by a
// thread of their own: a diagnostic log's network sink as its monitor reads it.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/net.h"

namespace zq_test {

class DatagramLog {
 public:
  explicit DatagramLog(zq::net::Socket socket) : socket_(std::move(socket)) {
    reader_ = std::thread([this] {
      std::string datagram(70000, '\0');
      while (!stop_) {
        const int n = socket_.RecvFrom(datagram.data(), datagram.size(), nullptr, 100);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> g(lock_);
        text_.append(datagram.data(), size_t(n));
      }
    });
  }
  ~DatagramLog() {
    stop_ = true;
    reader_.join();
  }
  DatagramLog(const DatagramLog&) = delete;
  DatagramLog& operator=(const DatagramLog&) = delete;

  // Where the text received so far ends.
  size_t Mark() {
    std::lock_guard<std::mutex> g(lock_);
    return text_.size();
  }
  std::string Since(size_t from) {
    std::lock_guard<std::mutex> g(lock_);
    return text_.substr(std::min(from, text_.size()));
  }
  bool Has(const std::string& text, size_t from = 0) {
    std::lock_guard<std::mutex> g(lock_);
    return text_.find(text, std::min(from, text_.size())) != std::string::npos;
  }

 private:
  zq::net::Socket socket_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string text_;
  std::thread reader_;
};

}  // namespace zq_test
