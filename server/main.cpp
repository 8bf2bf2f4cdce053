/*
 * Runs the command-line entry point, reporting any negative status as success.
 */
#include "server/cli.h"

int main(int argc, char** argv) {
  int status = lm::runCli(argc, const_cast<const char**>(argv));
  return status < 0 ? 0 : status;
}
