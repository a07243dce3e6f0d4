/*
 * Builds the HTTP answers from JSON values and from failures. Error bodies all come from
 * errorJson, so they have one shape whether the server itself refuses or the library reports a
 * result; the callers then only choose the status.
 */
#include "Responses.h"

#include "../ResultText.h"
#include "VeskWrapper/ResultCodes.h"
#include "dtl/dtl.h"

namespace vesk::serve {

HttpResponse jsonResponse(const Json& json) {
    HttpResponse response;
    response.contentType = "application/json";
    response.body = jsonText(json);
    return response;
}

Json errorJson(const Failure& failure) {
    Json error{{"message", failure.message}};
    if (failure.result) {
        error["result"] = *failure.result;
        error["name"] = resultName(*failure.result);
        error["meaning"] = resultText(*failure.result);
    }
    return Json{{"error", std::move(error)}};
}

HttpResponse errorResponse(int status, const std::string& message) {
    // No result code is given, so the body holds the message alone.
    HttpResponse response = jsonResponse(errorJson(Failure{message, {}}));
    response.status = status;
    return response;
}

HttpResponse failureResponse(const Failure& failure) {
    HttpResponse response = jsonResponse(errorJson(failure));
    // The test for a missing result comes first because the branches below dereference it.
    if (!failure.result || *failure.result == DTL_E_UNKNOWN_PATH) {
        // Failures without a result code are the paths that lead to no node.
        response.status = 404;
    } else if (*failure.result == DTL_E_INVALID_ARGUMENT ||
               *failure.result == DTL_E_PATH_TOO_LONG) {
        response.status = 400;
    } else if (*failure.result == VeskWrapper::NoCompletionResult ||
               *failure.result == DTL_E_TIMEOUT) {
        response.status = 504;
    } else {
        response.status = 502;
    }
    return response;
}

// The filename goes between the quotes unescaped, so it must hold no quote or line break; callers
// pass fixed names.
HttpResponse attachment(HttpResponse response, const std::string& filename) {
    response.headers.emplace_back("Content-Disposition",
                                  "attachment; filename=\"" + filename + "\"");
    return response;
}

}  // namespace vesk::serve
