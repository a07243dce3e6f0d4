// A text table with aligned columns, for the terminal. Cells are made printable (control
// characters escaped), so that no text breaks a row.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vesk {

class Table {
public:
    explicit Table(std::vector<std::string> headers);

    // Numbers read better aligned on the right.
    void alignRight(std::size_t column);
    // Makes a column at least `width` characters wide.
    void widen(std::size_t column, std::size_t width);
    // A row with fewer cells than headers is padded with empty cells; the columns grow to fit.
    void add(std::vector<std::string> row);
    bool empty() const { return rows.empty(); }

    // Headers, then the rows; two blanks between columns, no trailing blanks.
    std::string render() const;

    // For a table written as its rows come: the header line, and one row's line, at the
    // widths the table has now. A cell wider than its column pushes the rest of its row.
    std::string headerLine() const;
    std::string rowLine(std::vector<std::string> row) const;

private:
    std::string line(const std::vector<std::string>& cells) const;

    std::vector<std::string> headers;
    std::vector<bool> right;
    std::vector<std::size_t> widths;
    std::vector<std::vector<std::string>> rows;
};

}  // namespace vesk
