#include "Table.h"

#include <algorithm>

namespace vesk {
namespace {

// Columns the text takes on a terminal: one per code point (UTF-8 lead bytes).
std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

Table::Table(std::vector<std::string> headers_)
    : headers(std::move(headers_)), right(headers.size(), false) {}

void Table::alignRight(std::size_t column) {
    right.at(column) = true;
}

void Table::add(std::vector<std::string> row) {
    row.resize(headers.size());
    rows.push_back(std::move(row));
}

std::string Table::render() const {
    std::vector<std::size_t> widths(headers.size());
    for (std::size_t c = 0; c < headers.size(); ++c) {
        widths[c] = displayWidth(headers[c]);
        for (const auto& row : rows) {
            widths[c] = std::max(widths[c], displayWidth(row[c]));
        }
    }
    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string padding(widths[c] - displayWidth(cells[c]), ' ');
            if (c > 0) {
                text += "  ";
            }
            text += right[c] ? padding + cells[c] : cells[c] + padding;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out += text;
        out += '\n';
    };
    line(headers);
    for (const auto& row : rows) {
        line(row);
    }
    return out;
}

}  // namespace vesk
