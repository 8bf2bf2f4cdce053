// Replies are written by the server's own sender; one too large for the application's reader
// must not go out as a frame the reader would take for a broken stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "core/frame_reader.h"
#include "core/output.h"

namespace lm {
namespace {

TEST(Reply, TooLargeForTheReaderBecomesAnError) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int savedOut = gOut;
  gOut = ends[1];
  std::thread sender([] {
    reply(7, Json{{"state", std::string(kMaxFramePayload, 'a')}});
    reply(8, Json{{"ok", true}});
  });
  FrameReader in(ends[0]);
  Frame first, second;
  ASSERT_TRUE(in.next(first));
  ASSERT_TRUE(in.next(second));
  sender.join();
  gOut = savedOut;
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(first.id, 7u);
  EXPECT_EQ(std::string(first.payload.begin(), first.payload.end()), R"({"error":"Reply too large"})");
  EXPECT_EQ(second.id, 8u);
  EXPECT_EQ(std::string(second.payload.begin(), second.payload.end()), R"({"ok":true})");
}

}  // namespace
}  // namespace lm
