// What every request of the served folder shares: its paths, the options,
// the compiled pages, the sessions and the Application state.
#pragma once

#include <norva/serve/server.h>
#include <norva/serve/site_paths.h>

#include <memory>

#include "application_object.h"
#include "page_cache.h"
#include "session_store.h"

namespace norva::serve {

struct Site {
  Site(SitePaths sitePaths, const ServeOptions& serveOptions)
      : paths(std::move(sitePaths)),
        options(serveOptions),
        pages(paths),
        sessions(serveOptions.sessionTimeoutMinutes, serveOptions.codePage) {}

  const SitePaths paths;
  const ServeOptions options;
  PageCache pages;
  SessionStore sessions;
  const std::shared_ptr<ApplicationState> application = std::make_shared<ApplicationState>();
};

}  // namespace norva::serve
