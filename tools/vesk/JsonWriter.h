// JSON text written as it is made, laid out as vesk's JSON values print (nestedJsonText), for
// a document written many times over: an inventory's rows, thousands of them, would otherwise
// each be built as a value only to be printed and let go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "VeskWrapper/DeviceProperties.h"
#include "VeskWrapper/PropertyBag.h"

namespace vesk {

class JsonWriter {
public:
    // The text is written `level` levels (two blanks each) into a whole document.
    explicit JsonWriter(int level) : level_(level) {}

    void beginObject();
    void endObject();
    // The next member of the object being written; its value follows.
    void key(std::string_view name);
    void text(std::string_view value);
    void number(std::int64_t value);
    void boolean(bool value);
    void null();
    // Every entry of the bag as typedBag(bag, name) makes it.
    void typedBag(const VeskWrapper::PropertyBag& bag, const VeskWrapper::ProductNameBytes& name);

    const std::string& written() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void newLine(int depth);

    std::string out_;
    int level_;
    int depth_ = 0;             // objects open
    bool firstMember_ = false;  // the object just opened has no member yet
};

}  // namespace vesk
