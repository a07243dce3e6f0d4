/*
 * Converts Message Router requests and replies between structs and bytes. The encoders check sizes
 * against their one-byte counts before writing, and answer an empty vector when one does not fit.
 * The parsers read the fields in wire order and ask the reader once, after the last field, whether
 * the bytes sufficed. A parsed request still refers to the caller's bytes; a parsed reply holds a
 * copy.
 */
#include "wire/MessageRouter.h"

#include "model/Bytes.h"
#include "wire/ByteReader.h"

namespace dtl::enip {

using model::putU16;
using model::putU8;

std::vector<uint8_t> encodeRequest(const model::Request& request) {
    // The size goes out in words, so an odd path has none, and 510 bytes make 255, the most its
    // byte holds.
    if (request.path.size() % 2 != 0 || request.path.size() > kMaxRequestPathBytes) {
        return {};
    }
    std::vector<uint8_t> out;
    out.reserve(2 + request.path.size() + request.data.size());
    putU8(out, request.service);
    putU8(out, static_cast<uint8_t>(request.path.size() / 2));
    out.insert(out.end(), request.path.begin(), request.path.end());
    out.insert(out.end(), request.data.begin(), request.data.end());
    return out;
}

std::optional<model::Request> parseRequest(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    model::Request request;
    request.service = in.u8();
    request.path = in.bytes(size_t{in.u8()} * 2);
    request.data = in.rest();
    if (!in.ok()) {
        return std::nullopt;
    }
    return request;
}

std::vector<uint8_t> encodeReply(const model::Reply& reply) {
    if (reply.additionalStatus.size() > kMaxAdditionalStatusWords) {
        return {};
    }
    std::vector<uint8_t> out;
    out.reserve(4 + 2 * reply.additionalStatus.size() + reply.data.size());
    putU8(out, reply.service);
    putU8(out, 0);
    putU8(out, reply.generalStatus);
    putU8(out, static_cast<uint8_t>(reply.additionalStatus.size()));
    for (uint16_t word : reply.additionalStatus) {
        putU16(out, word);
    }
    out.insert(out.end(), reply.data.begin(), reply.data.end());
    return out;
}

std::optional<model::Reply> parseReply(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    model::Reply reply;
    reply.service = in.u8();
    in.skip(1);  // reserved
    reply.generalStatus = in.u8();
    // The count is one byte, so a short input claims at most 255 words before ok() is asked.
    reply.additionalStatus.resize(in.u8());
    for (auto& word : reply.additionalStatus) {
        word = in.u16();
    }
    auto data = in.rest();
    if (!in.ok() || (reply.service & model::service::kReplyFlag) == 0) {
        return std::nullopt;
    }
    reply.data.assign(data.begin(), data.end());
    return reply;
}

}  // namespace dtl::enip
