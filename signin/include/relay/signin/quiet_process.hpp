// Keeps library chatter away from the answer stream and standard error.
#pragma once

namespace relay::signin {

// To be called first thing in main, before any library runs. Moves the answer
// stream to a private close-on-exec duplicate of standard output (handed to
// setAnswerDescriptor), points descriptors 1 and 2 at /dev/null so that the
// web view's helper processes inherit silence and cannot hold the host's pipe
// open, and drops every GLib log message and print.
void silenceProcessOutput();

}  // namespace relay::signin
