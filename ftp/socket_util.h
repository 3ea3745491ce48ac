#pragma once
#include <netinet/in.h>

#include <string>

namespace ftp {

// Sets SO_SNDTIMEO and SO_RCVTIMEO; failures are ignored.
void SetSocketTimeouts(int fd, int milliseconds);
// Waits until the descriptor is ready for the events; 1 ready, 0 timeout, -1 error (errno set).
int PollFor(int fd, short events, int milliseconds);
// Sends everything; false when a send fails or sends nothing.
bool SendAll(int fd, const char* data, std::size_t size);
// The IPv4 address of the peer or the local end; false when it cannot be read.
bool PeerAddress(int fd, sockaddr_in& address);
bool LocalAddress(int fd, sockaddr_in& address);
// Milliseconds of a steady clock.
long long NowMilliseconds();

}  // namespace ftp
