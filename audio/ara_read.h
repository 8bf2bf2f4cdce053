#pragma once
// The `ara-read` mode: one channel of a WAV file as JSON, for checking the WAV reader.

namespace lm {

// [main thread] argv[2] path, argv[3] channel, argv[4] first frame, argv[5] frame count.
// Redirects standard output and writes {"channels","frames","sampleRate","samples"} and a
// line feed to gOut: 0. The reader's message on standard error and 2 when the file cannot be
// opened; "read failed" and 3 when the read fails.
int runAraReadMode(const char** argv);

}  // namespace lm
