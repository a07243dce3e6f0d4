// Comma-separated values as RFC 4180 has them, for --csv: fields separated by commas, a field
// quoted (its quotes doubled) when it holds a comma, a quote or a line break, every record
// ended by CR LF. Text is written as it came, without the escapes of the tables.
#pragma once

#include <string>
#include <vector>

namespace vesk {

std::string csvRecord(const std::vector<std::string>& fields);

}  // namespace vesk
