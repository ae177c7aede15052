// global.js: the optional application script of the served folder. It runs
// once at start in an engine of its own, with Application and Server as
// globals (no Request, Response or Session); then Application_OnStart runs
// when the script defines it, and Application_OnEnd at shutdown.
#pragma once

#include <norva/script/engine.h>

#include <memory>

#include "application_object.h"
#include "page_error.h"
#include "server_object.h"
#include "site.h"

namespace norva::serve {

class GlobalScript {
 public:
  explicit GlobalScript(Site& site) : site_(site) {}
  ~GlobalScript();
  GlobalScript(const GlobalScript&) = delete;
  GlobalScript& operator=(const GlobalScript&) = delete;

  // Runs global.js and Application_OnStart; false with the error. Without
  // global.js there is nothing to do.
  bool Start(PageError* error);
  // Runs Application_OnEnd; an error goes to stderr.
  void End();

 private:
  Site& site_;
  std::unique_ptr<norva::script::Context> engine_;
  norva::ObjectPtr<ApplicationObject> application_;
  norva::ObjectPtr<ServerObject> server_;
};

}  // namespace norva::serve
