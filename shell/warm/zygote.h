// The warm engine: a resident copy of this program that has the engine
// loaded and an unused in-memory database open, and forks one worker per call
// (wire format in zygote_protocol.h). A worker runs exactly as a
// freshly started program would, with the call's arguments, environment,
// working directory and standard streams.
#pragma once

namespace shell {

// A spawned run's share channel, when the service gave it one (see
// zygote_protocol.h): descriptor kShareFd if kShareFdEnv names it and it is
// a pipe, else -1. The variable is removed from the environment.
int ShareChannel();

// The inherited channel when the service started this process as its warm
// engine, else -1. Reads and removes the environment variable that names it,
// and accepts only a Unix stream socket.
int ZygoteChannel();

// Serves calls on `channel` until the service closes it; returns the
// zygote's exit status. Workers never return from here: each runs the
// program and exits with its status. The bytes of the command line
// (`argc`, `argv` as main has them) become the workers' titles.
int ServeZygote(int channel, int argc, char** argv);

}  // namespace shell
