// The answers vesk serve builds its responses from: JSON bodies, error bodies, downloads.
#pragma once

#include <string>

#include "../Host.h"
#include "../Values.h"
#include "HttpServer.h"

namespace vesk::serve {

// The JSON text as `vesk --json` writes it, as application/json.
HttpResponse jsonResponse(const Json& json);
// {"error": {"message": ..., "result": N, "name": ..., "meaning": ...}}, the last three only
// with a result code.
Json errorJson(const Failure& failure);
HttpResponse errorResponse(int status, const std::string& message);
// The status a failure of the library answers: 404 for an unknown path or nothing at the path,
// 400 for an argument the library refused, 504 for a time-out, 502 for any other result.
HttpResponse failureResponse(const Failure& failure);
// The response as a file to keep: Content-Disposition attachment with this name.
HttpResponse attachment(HttpResponse response, const std::string& filename);

}  // namespace vesk::serve
