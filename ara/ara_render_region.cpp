/*
 * Keeps one render region mapped across an ARA session's offline renders. attach reuses or opens
 * the region, start moves it into a RenderConsumer that renders on the region's thread, stop takes
 * it back, and release unmaps it.
 */
#include "ara/ara_render_region.h"

namespace lm {

bool AraRenderRegion::attach(const AraSession& session, const std::string& name, std::string& error) {
  stop();
  // kept_ holds the region again after stop, so a render into the same name keeps its mapping.
  if (name == keptName_) return true;
  release();
  kept_ = open(session, name, error);
  if (!kept_) return false;
  keptName_ = name;
  return true;
}

void AraRenderRegion::start(AraSession& session) {
  auto render = [&session](float* samples, uint32_t frames, double) {
    session.renderBlock(frames, samples);
    return uint32_t{0};  // the session drops the latency itself
  };
  // The lambda holds the session by reference, so the consumer must end before the session does;
  // closeSession releases the region first.
  render_ = std::make_unique<RenderConsumer>(std::move(kept_), render);
}

void AraRenderRegion::stop() {
  if (!render_) return;
  // The consumer hands back the region it was given, so kept_ and keptName_ stay paired for the
  // next attach.
  kept_ = render_->stop();
  render_.reset();
}

void AraRenderRegion::release() {
  render_.reset();
  kept_.reset();
  keptName_.clear();
}

std::unique_ptr<FxRegion> AraRenderRegion::open(const AraSession& session, const std::string& name,
                                                std::string& error) const {
  std::unique_ptr<FxRegion> region = FxRegion::open(name, error, RegionKind::kRender);
  if (!region) {
    error = "Cannot attach the render region: " + error;
  } else if (region->layout.channels != session.sourceCount()) {
    error = "The render region's channel count does not match the sources";
    region.reset();
  } else if (region->layout.frames > kAraMaxRenderFrames) {
    error = "The render region's blocks are longer than a render block may be";
    region.reset();
  }
  return region;
}

}  // namespace lm
