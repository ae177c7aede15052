// Answers a request for a static file, read from disk as it is sent.
#pragma once

#include <httplib.h>

#include <string>

namespace norva::serve {

// Sends the file with the content type of its name (ranges are handled by
// the HTTP layer); 404 when it cannot be opened.
void AnswerStaticFile(httplib::Response& response, const std::string& virtualPath, const std::string& physicalPath);

}  // namespace norva::serve
