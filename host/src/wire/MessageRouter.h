// CIP Message Router requests and replies as bytes: service, request path (size in words),
// data; and service | 0x80, reserved, general status, additional status words, data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/Cip.h"

namespace dtl::enip {

inline constexpr size_t kMaxRequestPathBytes = 510;
inline constexpr size_t kMaxAdditionalStatusWords = 255;

// The request path must have an even number of bytes, at most kMaxRequestPathBytes: empty
// otherwise.
std::vector<uint8_t> encodeRequest(const model::Request& request);
// The request's spans point into `bytes`. Empty when the path size runs past the end.
std::optional<model::Request> parseRequest(std::span<const uint8_t> bytes);

// Empty for more than kMaxAdditionalStatusWords additional status words.
std::vector<uint8_t> encodeReply(const model::Reply& reply);
// Empty unless the service has the reply flag and the additional status fits.
std::optional<model::Reply> parseReply(std::span<const uint8_t> bytes);

}  // namespace dtl::enip
