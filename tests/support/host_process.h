/*
 * Each caller gets its own server process from startHost, built from LM_HOST_BINARY and the given
 * arguments, environment and standard-error path. A failed start is recorded as a non-fatal test
 * failure carrying HostClient's error text.
 */
#pragma once
// Starts the real lm-plugin-host binary for process-level tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/host_client.h"

namespace lm::test {

inline std::unique_ptr<HostClient> startHost(std::vector<std::string> arguments = {},
                                             std::vector<std::string> environment = {},
                                             std::string stderrPath = "") {
  HostOptions options{LM_HOST_BINARY, std::move(arguments), std::move(environment), std::move(stderrPath)};
  std::string error;
  auto host = HostClient::start(options, error);
  EXPECT_TRUE(host) << error;
  return host;
}

// A reply without an error field reads as "<no error>", so an unexpected success shows plainly in
// a failed comparison.
inline std::string errorOf(const Json& reply) { return reply["error"].str("<no error>"); }

}  // namespace lm::test
