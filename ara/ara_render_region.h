#pragma once
// The render region (core/fx_region.h) an ARA session's offline renders write their blocks into,
// each render on the region's own thread (core/render_consumer.h). Between renders the region
// stays mapped: a client that renders again into the region of the same name finds its pages
// in place in both processes. Faulting a fresh region in costs milliseconds, more than a short
// file takes to render through a light plug-in.
// A client makes a new region under a new name: a name is taken to mean the region it named
// before.
// Server thread only.

#include <memory>
#include <string>

#include "ara/ara_session.h"
#include "core/fx_region.h"
#include "core/render_consumer.h"

namespace lm {

class AraRenderRegion {
 public:
  // Takes the region named `name` for the next render: the one kept from the last render when
  // it has that name, else the one opened by it. False with error set when it cannot be
  // attached or does not fit the session's sources.
  bool attach(const AraSession& session, const std::string& name, std::string& error);
  // Renders `session`'s blocks into the attached region as its client submits them.
  void start(AraSession& session);
  // Ends the render under way, if any; its region stays mapped for the next.
  void stop();
  // Ends the render and lets the region go, as when the session does.
  void release();

 private:
  std::unique_ptr<FxRegion> open(const AraSession& session, const std::string& name, std::string& error) const;

  std::unique_ptr<RenderConsumer> render_;
  std::unique_ptr<FxRegion> kept_;  // attached, or between renders
  std::string keptName_;
};

}  // namespace lm
