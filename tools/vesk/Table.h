// A text table with aligned columns, for the terminal.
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
    // A row with fewer cells than headers is padded with empty cells.
    void add(std::vector<std::string> row);
    bool empty() const { return rows.empty(); }

    // Headers, then the rows; two blanks between columns, no trailing blanks.
    std::string render() const;

private:
    std::vector<std::string> headers;
    std::vector<bool> right;
    std::vector<std::vector<std::string>> rows;
};

}  // namespace vesk
