// Runs one page on the calling worker thread: makes the page's intrinsic
// objects, runs the compiled program in the thread's engine with the page's
// code page, ends the page (OnEndPage, forgotten Application locks, the
// script's objects released, an abandoned session) and answers with the page's response or, after an
// error, a 500 page.
#pragma once

#include <memory>
#include <string>

#include "page_cache.h"
#include "request_data.h"
#include "response_object.h"
#include "site.h"

namespace norva::serve {

// sessionToken is the session cookie the request brought (empty when none).
// The page's Request object takes over request.
PageResponse RunPage(Site& site, const CompiledPage& page, std::shared_ptr<RequestData> request,
                     const std::string& sessionToken);

// The 500 answer for an error (logged to stderr).
PageResponse ErrorResponse(const PageError& error);

}  // namespace norva::serve
