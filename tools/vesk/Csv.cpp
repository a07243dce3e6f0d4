/*
 * Joins the fields in one pass and quotes only those that need it: the fields a and b"c become
 * a,"b""c" and the line end, and an empty list gives the line end alone.
 */
#include "Csv.h"

namespace vesk {

std::string csvRecord(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (i > 0) {
            out.push_back(',');
        }
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            out.append(field);
            continue;
        }
        out.push_back('"');
        for (char c : field) {
            if (c == '"') {
                out.push_back('"');
            }
            out.push_back(c);
        }
        out.push_back('"');
    }
    out.append("\r\n");
    return out;
}

}  // namespace vesk
