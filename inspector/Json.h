#pragma once
// Just enough JSON for the inspector: one object of strings and string
// arrays, written as it goes (RFC 8259).

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qm::inspector {

// The text as a JSON string literal: quotes, backslashes and control
// characters escaped, all other bytes (UTF-8) as they are.
std::string JsonString(std::string_view text);

class TJsonObjectWriter {
public:
    explicit TJsonObjectWriter(std::ostream& out);
    void String(std::string_view key, std::string_view value);
    void StringArray(std::string_view key, const std::vector<std::string>& values);
    void Close();

private:
    void Key(std::string_view key);
    std::ostream& FOut;
    bool FFirst = true;
};

} // namespace qm::inspector
