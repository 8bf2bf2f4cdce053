#include <csignal>
#include <thread>

#include "app/cli.h"
#include "server/server.h"
#include "ui/main_thread.h"

int main(int argc, char** argv) {
  int status = lm::runCli(argc, const_cast<const char**>(argv));
  if (status >= 0) return status;

  // Plugin-host server: a closed output pipe must show up as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread(lm::serve).detach();
  lm::runMainLoop();
}
