/*
 * Turns node records into one C array whose texts are separate malloc'd copies, so that the result
 * depends on no C++ object. makeNodeArray zeroes the array, fill copies one record into each
 * entry, and releaseTexts undoes the entries when a copy runs out of memory.
 */
#include "api/NodeArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace dtl::api {
namespace {

char* copyText(const std::string& text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void releaseTexts(_NodeInfo& n) {
    for (char* text : {n.hardwareId, n.catalog, n.portLabel, n.displayName, n.address,
                       n.privateAddress, n.path, n.icon}) {
        std::free(text);
    }
}

void fill(_NodeInfo& out, const NodeRecord& node) {
    out.type = node.type;
    out.oid = node.oid;
    out.serialNumber = node.serialNumber;
    out.flags = node.flags;
    out.hardwareId = copyText(node.hardwareId);
    out.catalog = copyText(node.catalog);
    out.portLabel = copyText(node.portLabel);
    out.displayName = copyText(node.displayName);
    out.address = copyText(node.address);
    // A NodeRecord holds no private address; the entry still gets an allocated empty text, so no
    // text of a filled entry is null.
    out.privateAddress = copyText("");
    out.path = copyText(node.path);
    out.icon = copyText(node.icon);
}

}  // namespace

_NodeInfo* makeNodeArray(const std::vector<NodeRecord>& nodes) {
    if (nodes.empty()) {
        return nullptr;
    }
    auto* array = static_cast<_NodeInfo*>(std::calloc(nodes.size(), sizeof(_NodeInfo)));
    if (array == nullptr) {
        throw std::bad_alloc();
    }
    size_t filled = 0;
    try {
        for (; filled < nodes.size(); ++filled) {
            fill(array[filled], nodes[filled]);
        }
    } catch (const std::bad_alloc&) {
        // calloc left the unfilled pointers null, and free(nullptr) does nothing.
        for (size_t i = 0; i <= filled && i < nodes.size(); ++i) {
            // `filled` is the entry whose copy failed, so it is included: when entry 2 fails at
            // its catalog, entries 0 and 1 are released whole and entry 2 loses only its
            // hardwareId.
            releaseTexts(array[i]);
        }
        std::free(array);
        throw;
    }
    return array;
}

}  // namespace dtl::api
