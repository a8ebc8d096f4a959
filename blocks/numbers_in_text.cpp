/*
 * Reads numbers out of text in two ways. numbers_in_answer is lenient: it walks through the words
 * and passes over those that are not numbers. columns_of_line is strict: it needs the wanted
 * number of numeric columns and otherwise fails.
 */
#include "blocks/numbers_in_text.h"

#include <cstdlib>
#include <cwctype>

namespace serial {

namespace {

bool separates_words(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L',' || c == L';' || c == L'=' || c == L':' || c == L'\r' || c == L'\n';
}

bool separates_columns(unsigned char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// Whether a word begins as a number does: a digit, or a sign or point before one.
bool begins_number(const std::wstring& word) {
    // Without this test wcstod would also take words such as "inf" and "nan" as numbers.
    std::size_t at = 0;
    if (at < word.size() && (word[at] == L'+' || word[at] == L'-')) ++at;
    if (at < word.size() && word[at] == L'.') ++at;
    return at < word.size() && std::iswdigit(word[at]);
}

}  // namespace

std::vector<double> numbers_in_answer(const std::wstring& answer) {
    std::vector<double> numbers;
    std::size_t at = 0;
    while (at < answer.size()) {
        while (at < answer.size() && separates_words(answer[at])) ++at;
        std::size_t end = at;
        while (end < answer.size() && !separates_words(answer[end])) ++end;
        const std::wstring word = answer.substr(at, end - at);
        at = end;
        if (!begins_number(word)) continue;
        wchar_t* rest = nullptr;
        const double value = std::wcstod(word.c_str(), &rest);
        // What follows the number may only be letters or %: "1.25VDC" gives 1.25, but "2024-05-01"
        // leaves "-05-01" and is skipped.
        bool unit = true;
        for (const wchar_t* c = rest; *c != L'\0'; ++c) unit = unit && (std::iswalpha(*c) || *c == L'%');
        if (rest != word.c_str() && unit) numbers.push_back(value);
    }
    return numbers;
}

// Stops after `wanted` columns without looking at the rest of the line. After false, `values` may
// hold the columns read before the failure.
bool columns_of_line(const unsigned char* bytes, std::size_t count, std::size_t wanted, std::vector<double>& values) {
    values.clear();
    std::size_t at = 0;
    while (values.size() < wanted) {
        // Spaces around a comma, or several spaces, part two columns; two
        // commas leave an empty column, which is no number.
        bool comma = false;
        while (at < count && separates_columns(bytes[at])) {
            if (bytes[at] == ',') {
                if (comma) return false;
                comma = true;
            }
            ++at;
        }
        if (at == count) return false;
        std::size_t end = at;
        while (end < count && !separates_columns(bytes[end])) ++end;
        // strtod needs a closing zero, which the bytes may lack, so the column is copied.
        const std::string column(reinterpret_cast<const char*>(bytes) + at, end - at);
        char* rest = nullptr;
        const double value = std::strtod(column.c_str(), &rest);
        // The whole column must be a number: "12V" fails here, though numbers_in_answer takes it.
        if (rest == column.c_str() || *rest != '\0') return false;
        values.push_back(value);
        at = end;
    }
    return true;
}

}  // namespace serial
