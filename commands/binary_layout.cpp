/*
 * Turns a type text such as "uint16be" or "float32:cdab" into a binary_layout: the kind and size
 * of the number, its Scilab integer precision and a bit shift for each byte. The text is folded to
 * lower case and matched against a table of type names, and what follows the name is read as the
 * byte order. Every order is first spelled as letters, so one formula gives the shifts for all of
 * them. Two further functions derive the integer range from a finished layout.
 */
#include "commands/binary_layout.h"

#include <cstring>
#include <string>

#include "commands/arguments.h"
#include "commands/shown_text.h"

namespace serial {

namespace {

// The precision is Scilab's code for the integer type; the floating types have none and carry 0.
struct base_type {
    const char* name;
    number_kind kind;
    int size;
    int precision;
};

constexpr base_type base_types[] = {
    {"int8", number_kind::signed_integer, 1, precision_int8},
    {"uint8", number_kind::unsigned_integer, 1, precision_uint8},
    {"int16", number_kind::signed_integer, 2, precision_int16},
    {"uint16", number_kind::unsigned_integer, 2, precision_uint16},
    {"int32", number_kind::signed_integer, 4, precision_int32},
    {"uint32", number_kind::unsigned_integer, 4, precision_uint32},
    {"int64", number_kind::signed_integer, 8, precision_int64},
    {"uint64", number_kind::unsigned_integer, 8, precision_uint64},
    {"float32", number_kind::floating, 4, 0},
    {"float64", number_kind::floating, 8, 0},
};

// The byte orders written as letters, 'a' the most significant byte: the
// plain ones and, for 32 and 64 bits, the word-swapped ones of Modbus devices.
const char* const orders_16[] = {"ab", "ba"};
// A letter's place is the byte's place in the data, and the letter is its significance: in "cdab"
// the third most significant byte comes first.
const char* const orders_32[] = {"abcd", "dcba", "cdab", "badc"};
const char* const orders_64[] = {"abcdefgh", "hgfedcba", "ghefcdab", "badcfehg"};

// One-byte types have no lettered order, so "int8:a" is refused.
bool known_order(const std::string& letters, int size) {
    const char* const* first = orders_16;
    std::size_t count = 2;
    if (size == 4) {
        first = orders_32;
        count = 4;
    } else if (size == 8) {
        first = orders_64;
        count = 4;
    } else if (size != 2) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (letters == first[i]) return true;
    }
    return false;
}

// These texts repeat the order tables above for the error message, so a new order must be added in
// both places.
std::string order_choices(int size) {
    switch (size) {
    case 1: return "le or be";
    case 2: return "le, be, :ab or :ba";
    case 4: return "le, be, :abcd, :dcba, :cdab or :badc";
    default: return "le, be, :abcdefgh, :hgfedcba, :ghefcdab or :badcfehg";
    }
}

}  // namespace

bool get_binary_layout(scilabEnv env, scilabVar var, int position, binary_layout& layout) {
    wchar_t* text = nullptr;
    if (!get_text_scalar(env, var, position, text)) return false;
    return layout_of_text(text, position, false, layout);
}

// bare_is_big_endian settles only a type name with nothing after it: get_binary_layout passes
// false, so there "int16" means little-endian. On failure the layout is left untouched, since it
// is filled only after both the type and the order are accepted.
bool layout_of_text(const wchar_t* text, int position, bool bare_is_big_endian, binary_layout& layout) {
    const std::string name = folded_name(text);
    const base_type* base = nullptr;
    for (const base_type& type : base_types) {
        // No type's name starts another's: the first that starts the text is it.
        if (base == nullptr && name.compare(0, std::strlen(type.name), type.name) == 0) base = &type;
    }
    if (base == nullptr) {
        raise_error(error_value,
                    "Wrong value for input argument #%d: Unknown type \"%s\": int8, uint8, int16, uint16, int32, uint32, "
                    "int64, uint64, float32 or float64 expected, followed by le, be or a byte order such as :cdab.\n",
                    position, shown_name(text).c_str());
        return false;
    }
    const std::string order = name.substr(std::strlen(base->name));
    std::string letters;
    if ((order.empty() && !bare_is_big_endian) || order == "le") {
        // Least significant byte first: for four bytes the letters run from 'a' + 3 down, giving
        // "dcba".
        for (int i = 0; i < base->size; ++i) letters.push_back(static_cast<char>('a' + base->size - 1 - i));
    } else if (order.empty() || order == "be") {
        // An empty order reaches this branch only when a bare name means big-endian, and the
        // branches below can therefore read order[0].
        for (int i = 0; i < base->size; ++i) letters.push_back(static_cast<char>('a' + i));
    } else if (order[0] == ':' && known_order(order.substr(1), base->size)) {
        letters = order.substr(1);
    } else {
        raise_error(error_value, "Wrong value for input argument #%d: Unknown byte order in \"%s\": %s expected after %s.\n",
                    position, shown_name(text).c_str(), order_choices(base->size).c_str(), base->name);
        return false;
    }
    layout.name = base->name;
    layout.kind = base->kind;
    layout.size = base->size;
    layout.precision = base->precision;
    // shift[i] is the bit position, within the whole value, of byte i of the data. For "cdab" the
    // shifts are 8, 0, 24 and 16.
    for (int i = 0; i < base->size; ++i) {
        layout.shift[i] = static_cast<unsigned char>(8 * (base->size - 1 - (letters[i] - 'a')));
    }
    return true;
}

// For int16 this is -(1 << 15) = -32768. Eight bytes need their own case, since 1 << 63 does not
// fit a positive int64. Floating layouts also get 0, so the result is a real bound for integer
// layouts only.
std::int64_t lowest_value(const binary_layout& layout) {
    if (layout.kind != number_kind::signed_integer) return 0;
    return layout.size == 8 ? INT64_MIN : -(std::int64_t {1} << (8 * layout.size - 1));
}

// int16 gives 32767 and uint16 gives 65535. A shift by 64 is undefined, hence the separate case
// for eight unsigned bytes; the signed one shifts by 63 at most, which a uint64 holds.
std::uint64_t highest_value(const binary_layout& layout) {
    if (layout.kind == number_kind::signed_integer) return (std::uint64_t {1} << (8 * layout.size - 1)) - 1;
    return layout.size == 8 ? UINT64_MAX : (std::uint64_t {1} << (8 * layout.size)) - 1;
}

}  // namespace serial
