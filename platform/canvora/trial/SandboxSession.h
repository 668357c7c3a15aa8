// A worker's side of a picture-sandbox session (PictureSession.h), on its
// socket as standard input and output: it reads the data, answers the header
// and then each request, each step under its own limits (PictureTrial.h),
// keeping its codec or document from step to step. Part of
// canvora-picture-trial.
#pragma once

#include <cstddef>
#include <string>

// A worker's heap stays warm from step to step and session to session up
// to this much: heap freed beyond it is given back after each.
constexpr size_t kSandboxWarmHeap = 32 << 20;

// Serves a session of word ("codec" or "svg") over data of bytes bytes,
// and the sessions the process starts after it on the same socket (a line
// "codec BYTES" or "svg BYTES" ends one and starts the next); answers 0
// once the process closed the socket (the worker may serve another), else
// the exit status of a step that failed its limits or a conversation that
// was cut. A step that runs out of processor time ends the program by
// SIGPROF.
int ServeSession(const std::string& word, size_t bytes);

// Parses a session's request, "codec BYTES" or "svg BYTES".
bool ParseSessionRequest(const std::string& text, std::string& word, size_t& bytes);

// Opens the library a kind of picture needs ("jxl", "avif" or "svg") and has
// it decode or draw a small picture of the program's own, so that what it
// makes once a process (tables, the processor's features) is made before any
// session; false when the library cannot be opened.
bool WarmUpKind(const std::string& kind);

// Whether an allocation was refused since ForgetRefusals (defined by the
// program, whose allocator entries count them).
bool AllocationRefused();
void ForgetRefusals();

// The exit status of a decoder's failure: out of memory when an allocation
// was refused on the way.
int FailedStatus();
