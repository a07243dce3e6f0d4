/*
 * Collects escaped rows while tracking the widest cell of each column, then pads lines to those
 * widths. The headers, alignment flags and widths share one column index and keep the length the
 * constructor gives them. Widths only grow, so a line taken before a later add() or widen() may
 * not align with the lines after it.
 */
#include "Table.h"

#include <algorithm>

#include "TerminalText.h"

namespace vesk {

Table::Table(std::vector<std::string> headers_)
    : headers(std::move(headers_)), right(headers.size(), false) {
    for (const auto& header : headers) {
        widths.push_back(displayWidth(header));
    }
}

void Table::alignRight(std::size_t column) {
    right.at(column) = true;
}

void Table::widen(std::size_t column, std::size_t width) {
    widths.at(column) = std::max(widths.at(column), width);
}

void Table::add(std::vector<std::string> row) {
    // Also drops cells beyond the last header, which would index past widths.
    row.resize(headers.size());
    for (std::size_t c = 0; c < row.size(); ++c) {
        // Escaping comes before measuring: a raw tab counts as one column, its escape as two.
        row[c] = printable(row[c]);
        widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
    rows.push_back(std::move(row));
}

std::string Table::line(const std::vector<std::string>& cells) const {
    std::string text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::size_t width = displayWidth(cells[c]);
        // Without the test, a cell of 8 in a column of 5 would wrap the unsigned subtraction.
        const std::string padding(widths[c] > width ? widths[c] - width : 0, ' ');
        if (c > 0) {
            text.append("  ");
        }
        if (right[c]) {
            text.append(padding).append(cells[c]);
        } else {
            text.append(cells[c]).append(padding);
        }
    }
    // For an all-blank line the search gives npos, and npos + 1 is 0, so everything is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    text.push_back('\n');
    return text;
}

std::string Table::render() const {
    std::string out = line(headers);
    for (const auto& row : rows) {
        out.append(line(row));
    }
    return out;
}

std::string Table::headerLine() const {
    return line(headers);
}

std::string Table::rowLine(std::vector<std::string> row) const {
    row.resize(headers.size());
    for (auto& cell : row) {
        cell = printable(cell);
    }
    return line(row);
}

}  // namespace vesk
