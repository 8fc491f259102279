#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int ListenOnLoopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // the system picks a free port
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    // getsockname reads back the port that bind chose, since port 0 was asked for.
    port = ntohs(address.sin_port);
    return fd;
}

int AcceptClient(int listener) {
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

ssize_t ReadFromClient(int client, char* buffer, size_t size) {
    pollfd in{client, POLLIN, 0};
    if (::poll(&in, 1, 100) <= 0)
        return 0;
    const ssize_t n = ::read(client, buffer, size);
    // read returns 0 once the client has closed; that end and a read error both become -1, which
    // leaves 0 for a wait that timed out.
    return n > 0 ? n : -1;
}
