/*
 * Gives libgit2 a replacement for its plain TCP stream. RegisterSocketStream hands New to the
 * library; New builds a heap-allocated Socket and fills its git_stream part with the callbacks,
 * through which all later control comes. Each callback gets the git_stream pointer and turns it
 * back into the Socket with Self. Connect has to succeed before Read and Write have a descriptor
 * to work on, and Free ends the Socket's life. Failures go into libgit2's error state and are
 * signalled by -1.
 */
#include "fetch/socket.h"

#include <git2.h>
#include <git2/sys/stream.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

namespace quarn::fetch::internal {
namespace {

// Standard layout, so that the git_stream libgit2 holds converts back to
// the Socket around it.
struct Socket {
  // Must stay the first member: Self casts the address of this field straight to the address of
  // the Socket.
  git_stream parent;
  // -1 while there is no open socket; Connect, Close and Free test the sign.
  int fd;
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
};
static_assert(std::is_standard_layout_v<Socket>);

Socket* Self(git_stream* s) { return reinterpret_cast<Socket*>(s); }

void SetError(int klass, const std::string& text) { git_error_set_str(klass, text.c_str()); }

int Connect(git_stream* stream) {
  Socket* s = Self(stream);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = ::getaddrinfo(s->host, s->port, &hints, &list); rc != 0) {
    SetError(GIT_ERROR_NET, std::string("failed to resolve address for ") + s->host + ": " + ::gai_strerror(rc));
    return -1;
  }
  int lastErr = 0;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastErr = errno;
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      s->fd = fd;
      break;
    }
    // Saved before close, which may overwrite errno; the message below reports the last address
    // tried.
    lastErr = errno;
    ::close(fd);
  }
  ::freeaddrinfo(list);
  if (s->fd < 0) {
    SetError(GIT_ERROR_NET, std::string("failed to connect to ") + s->host + ": " + std::strerror(lastErr));
    return -1;
  }
  return 0;
}

ssize_t Read(git_stream* stream, void* data, size_t len) {
  while (true) {
    ssize_t n = ::recv(Self(stream)->fd, data, len, 0);
    // Zero is passed on as well: it means that the peer has ended the stream.
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    SetError(GIT_ERROR_NET, std::string("could not read from socket: ") + std::strerror(errno));
    return -1;
  }
}

ssize_t Write(git_stream* stream, const char* data, size_t len, int) {
  while (true) {
    // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error instead of a SIGPIPE,
    // which would by default end the process.
    ssize_t n = ::send(Self(stream)->fd, data, len, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    SetError(GIT_ERROR_NET, std::string("could not write to socket: ") + std::strerror(errno));
    return -1;
  }
}

int Close(git_stream* stream) {
  Socket* s = Self(stream);
  if (s->fd >= 0 && ::close(s->fd) != 0) {
    // Cleared on failure too, so that Free does not close the same number a second time.
    s->fd = -1;
    SetError(GIT_ERROR_OS, std::string("could not close socket: ") + std::strerror(errno));
    return -1;
  }
  s->fd = -1;
  return 0;
}

void Free(git_stream* stream) {
  Socket* s = Self(stream);
  if (s->fd >= 0) ::close(s->fd);
  delete s;
}

int New(git_stream** out, const char* host, const char* port) {
  // The >= keeps one byte for the terminating NUL that strcpy writes.
  if (host == nullptr || port == nullptr || std::strlen(host) >= NI_MAXHOST || std::strlen(port) >= NI_MAXSERV) {
    SetError(GIT_ERROR_NET, "host name or port too long");
    return -1;
  }
  auto* s = new Socket{};
  // The zero from value initialisation would be a valid descriptor number.
  s->fd = -1;
  std::strcpy(s->host, host);
  std::strcpy(s->port, port);
  s->parent.version = GIT_STREAM_VERSION;
  s->parent.connect = &Connect;
  s->parent.read = &Read;
  s->parent.write = &Write;
  s->parent.close = &Close;
  s->parent.free = &Free;
  *out = &s->parent;
  return 0;
}

}  // namespace

std::optional<std::string> RegisterSocketStream() {
  git_stream_registration r{};
  r.version = GIT_STREAM_VERSION;
  r.init = &New;
  if (git_stream_register(GIT_STREAM_STANDARD, &r) < 0) {
    const git_error* e = git_error_last();
    return std::string("registering the socket stream: ") + (e != nullptr ? e->message : "libgit2 error");
  }
  return std::nullopt;
}

}  // namespace quarn::fetch::internal
