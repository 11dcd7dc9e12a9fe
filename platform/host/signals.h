// Signals from the host. SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1 and SIGUSR2 ask the program
// to end: the next service point of its body Halts with 128 + the signal, so the exit handlers
// run (the host records are written back) whatever the console is. A signal the host started the
// program ignoring (nohup, a background job) stays ignored. SIGPIPE is caught and does nothing,
// so a write to a closed pipe or socket fails with an error instead of killing the program;
// programs the door starts get it back as it was.
#pragma once

// Serves an end the host asked for, at a service point: the run-time ends the program's body.
// False leaves the request for a later service point.
using EndRequestServer = bool (*)(int signal);
void SetEndRequestServer(EndRequestServer server);

// Installs the handlers and the machine's watch on them; called by BootMachine. An end asked
// before the body runs ends it at its first service point.
void StartSignalWatch();
// Gives the host's handlers back; called by ShutdownMachine.
void StopSignalWatch();

// True once the host asked the program to end.
bool EndRequested();
// True once the host asked again (two signals, of one kind or two): the door is ending already,
// so the waits left (a port's drain, delays, idle waits) end at once. The write-back still runs.
bool EndRequestedTwice();

// Blocks until fd is readable, or until an end is asked; true when fd is readable.
bool WaitReadableOrEnd(int fd);

// How many ends the host has asked so far (0, 1 or 2).
int EndRequestCount();
// Blocks until fd is readable (true), timeoutMs pass (-1: no limit) or the host asks an end that
// *requestsSeen does not count yet (false, *requestsSeen updated). The request stays pending: it
// is served at the next service point as ever. For waits that outlast an end request, such as
// waiting for a program the door runs.
bool WaitReadableOrNewEnd(int fd, int timeoutMs, int* requestsSeen);
// The same for several descriptors (-1 entries ignored): the index of one that is readable,
// NoneReadable when timeoutMs passed, EndAsked for an end request *requestsSeen did not count.
constexpr int NoneReadable = -1, EndAsked = -2;
int WaitAnyReadableOrNewEnd(const int* fds, int count, int timeoutMs, int* requestsSeen);
