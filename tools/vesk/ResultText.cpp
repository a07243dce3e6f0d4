// The wrapper's own codes, the host library's status table, and 0x400 | g for a CIP general
// status g that a device answered.
#include "ResultText.h"

#include <cstdio>
#include <string_view>

#include "VeskWrapper/ResultCodes.h"
#include "dtl/dtl.h"

namespace vesk {
namespace {

using VeskWrapper::CipSecurityConfiguredResult;
using VeskWrapper::NoCompletionResult;
using VeskWrapper::RouteToSelfResult;
using VeskWrapper::ShortReplyResult;

// Takes the general status alone, without the 0x400 base. Values with no case of their own, such
// as 0x0A, get the default text. The view refers to a string literal, so it stays valid after the
// call.
std::string_view cipGeneralStatusName(std::uint32_t status) {
    switch (status) {
        case 0x00:
            return "success";
        case 0x01:
            return "connection failure";
        case 0x02:
            return "resource unavailable";
        case 0x03:
            return "invalid parameter value";
        case 0x04:
            return "path segment error";
        case 0x05:
            return "path destination unknown";
        case 0x06:
            return "partial transfer";
        case 0x07:
            return "connection lost";
        case 0x08:
            return "service not supported";
        case 0x09:
            return "invalid attribute value";
        case 0x0C:
            return "object state conflict";
        case 0x0E:
            return "attribute not settable";
        case 0x0F:
            return "privilege violation";
        case 0x10:
            return "device state conflict";
        case 0x11:
            return "reply data too large";
        case 0x13:
            return "not enough data";
        case 0x14:
            return "attribute not supported";
        case 0x15:
            return "too much data";
        case 0x16:
            return "object does not exist";
        case 0x1E:
            return "embedded service error";
        case 0x1F:
            return "vendor specific error";
        case 0x20:
            return "invalid parameter";
        case 0x26:
            return "path size invalid";
        default:
            return "unnamed CIP general status";
    }
}

// The host library's own words for its status codes, from its status table.
std::string_view hostMeaning(std::uint32_t code) {
    switch (code) {
// The table applies this macro to its rows, and each row becomes one case. Two rows with the same
// number would therefore not compile.
#define VESK_HOST_MEANING(number, name, text) \
    case number:                              \
        return text;
        DTL_STATUS_TABLE(VESK_HOST_MEANING)
#undef VESK_HOST_MEANING
        default:
            return "unknown result code";
    }
}

// The codes the wrapper reports itself come first; the rest are the host library's.
std::string_view meaning(std::uint32_t code) {
    // This switch is asked before the table, so the wording here replaces the table's for the two
    // DTL codes. A code that needs a more telling text than the host library's gets its case here.
    switch (code) {
        case NoCompletionResult:
            return "no completion: the device did not answer within the wait";
        case DTL_E_NOT_INITIALIZED:
            return "not initialised: the host library did not load, restarted or could not start";
        case DTL_E_CANCELLED:
            // The wrapper's only shutdown of the host library during an operation is a reset.
            return "cancelled: a reset of the host library cancelled the request, which says "
                   "nothing about the device";
        case RouteToSelfResult:
            return "CIP connection failure: the route leads back to its originator "
                   "(extended status 0x0318)";
        case CipSecurityConfiguredResult:
            return "CIP connection refused: CIP Security is configured on the device";
        case ShortReplyResult:
            return "short reply: the device answered with success but sent less than the "
                   "fields its answer must hold";
        default:
            return hostMeaning(code);
    }
}

// `digits` is a minimum, filled up with zeros: 5 with two digits gives "0x05", while 0x2FFFF with
// one digit is still written in full. The longest 32-bit value takes ten characters and the
// terminator, which fits the buffer.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace

std::string resultName(std::uint32_t code) {
    // Clearing the low byte leaves the base for the whole block of 256 codes: 0x405 becomes 0x400,
    // and the 0x05 left over is the device's status. The test stands before the switch because
    // these codes are computed, not listed one by one.
    if ((code & ~0xFFu) == DTL_E_CIP_BASE) {
        return "CIP general status " + hex(code & 0xFFu, 2);
    }
    // Unlike in meaning(), the wrapper's codes and the table share one switch, so a table row with
    // the number of one of these four would stop the build.
    switch (code) {
        case NoCompletionResult:
            return "NoCompletionResult";
        case RouteToSelfResult:
            return "RouteToSelfResult";
        case CipSecurityConfiguredResult:
            return "CipSecurityConfiguredResult";
        case ShortReplyResult:
            return "ShortReplyResult";
// The # turns the row's identifier into text, so the name shown is the spelling used in the table.
#define VESK_HOST_NAME(number, name, text) \
    case number:                           \
        return #name;
            DTL_STATUS_TABLE(VESK_HOST_NAME)
#undef VESK_HOST_NAME
        default:
            return "unknown result code";
    }
}

// Three digits suit the CIP block, whose codes run from 0x400 to 0x4FF.
std::string resultCode(std::uint32_t code) {
    if ((code & ~0xFFu) == DTL_E_CIP_BASE) {
        return hex(code, 3);
    }
    // These three wrapper codes are written in hexadecimal. NoCompletionResult is not among them
    // and comes out in decimal, like the host library's codes, for example "34".
    return code == RouteToSelfResult || code == CipSecurityConfiguredResult ||
                   code == ShortReplyResult
               ? hex(code, 1)
               : std::to_string(code);
}

// The number comes from resultCode in both branches, so the code alone and the full description
// agree.
std::string describeResult(std::uint32_t code) {
    if ((code & ~0xFFu) == DTL_E_CIP_BASE) {
        // For 0x405 `general` is 5, which is written as 0x05 and looked up as "path destination
        // unknown".
        const std::uint32_t general = code & 0xFFu;
        return resultCode(code) + " (CIP general status " + hex(general, 2) + ": " +
               std::string(cipGeneralStatusName(general)) + ")";
    }
    // A code that neither the wrapper nor the table knows still shows its number, followed by
    // "unknown result code".
    return resultCode(code) + " (" + std::string(meaning(code)) + ")";
}

}  // namespace vesk
