/*
 * Polls a list of descriptors for reading; after Add and Wait, Ready looks up the result by the
 * slot Add returned, which holds until Clear.
 */
#include "outside/netsdk/poller.h"

#include <poll.h>

#include <cerrno>

namespace netsdk {

size_t Poller::Add(int fd) {
  fds_.push_back({fd, 0});
  return fds_.size() - 1;
}

bool Poller::Wait(uint32_t timeout_ms) {
  std::vector<pollfd> p(fds_.size());
  for (size_t i = 0; i < fds_.size(); ++i) p[i] = {fds_[i].fd, POLLIN, 0};
  int n = ::poll(p.data(), p.size(), static_cast<int>(timeout_ms));
  // A timeout or failure zeroes the previous results, so Ready reports nothing stale.
  for (size_t i = 0; i < fds_.size(); ++i) fds_[i].revents = n > 0 ? p[i].revents : 0;
  return n >= 0 || errno == EINTR;
}

bool Poller::Ready(size_t slot) const {
  return slot < fds_.size() && (fds_[slot].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace netsdk
