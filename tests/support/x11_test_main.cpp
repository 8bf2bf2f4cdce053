// The main of the test programs that show windows: an X server of their own, the main loop on
// the main thread and the tests beside it, as in the server.
#include "tests/support/tests_beside_main_loop.h"
#include "tests/support/xvfb.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new lm::test::XvfbEnvironment);
  lm::test::runTestsBesideTheMainLoop();
}
