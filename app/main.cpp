/*
 * Runs the role the arguments name; otherwise becomes the plugin-host server.
 */
#include "app/cli.h"

int main(int argc, char** argv) {
  int status = lm::runCli(argc, const_cast<const char**>(argv));
  if (status >= 0) return status;
  lm::runPluginHost();
}
