#pragma once

#include <sys/types.h>

// The sockets of the tests' own listeners ("printers" and schedulers), polled every 100 ms so that their
// threads can stop.

// A socket listening on a free port of 127.0.0.1, its port in `port`; -1 when none could be made.
int ListenOnLoopback(int backlog, int& port);
// The next client of a listening socket; -1 when none came within 100 ms.
int AcceptClient(int listener);
// Reads what a client sent into `buffer`, waiting at most 100 ms: the bytes read, 0 when nothing came
// yet, -1 once the client is gone.
ssize_t ReadFromClient(int client, char* buffer, size_t size);
