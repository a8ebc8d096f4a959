#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "gateway/registration.h"
#include "tests/stand_in_host/stand_in_host.h"

namespace {

// Keeps order and repeats, and checks on the way that each row belongs to the module portavo.
std::vector<std::wstring> registered_names() {
    std::vector<std::wstring> names;
    for (const auto& row : stand_in::state().registered) {
        EXPECT_EQ(row.module, L"portavo");
        names.push_back(row.name);
    }
    return names;
}

// The copy gives the gateway writable characters, which a const string's data() does not.
int call_gateway(const std::wstring& name) {
    std::wstring copy = name;
    return portavo(copy.data());
}

TEST(Gateway, EachCommandNameRegistersItsOwnFunctionOnce) {
    const std::vector<std::pair<std::wstring, GW_C_FUNC>> commands = {
        {L"open_serial", open_serial},   {L"close_serial", close_serial},   {L"read_serial", read_serial},
        {L"write_serial", write_serial}, {L"status_serial", status_serial}, {L"list_serial", list_serial},
        {L"flush_serial", flush_serial},  {L"config_serial", config_serial},
        {L"readline_serial", readline_serial}, {L"writeline_serial", writeline_serial}, {L"query_serial", query_serial},
        {L"pack_serial", pack_serial}, {L"unpack_serial", unpack_serial}, {L"checksum_serial", checksum_serial},
        {L"modbus_read", modbus_read}, {L"modbus_write", modbus_write}, {L"modbus_writeread", modbus_writeread},
        {L"modbus_maskwrite", modbus_maskwrite},
    };
    for (const auto& [name, function] : commands) {
        stand_in::reset();
        EXPECT_EQ(call_gateway(name), 1);
        // Stops the test here on an empty list, before registered[0] is read.
        ASSERT_EQ(stand_in::state().registered.size(), 1u) << std::string(name.begin(), name.end());
        EXPECT_EQ(stand_in::state().registered[0].name, name);
        EXPECT_EQ(stand_in::state().registered[0].function, function);
    }
}

// Near misses: a letter more or less, other case, a trailing space, the empty name.
TEST(Gateway, NamesThatAreNotExactlyACommandRegisterNothing) {
    for (const std::wstring name : {L"open_serialx", L"open_seria", L"OPEN_SERIAL", L"Status_serial", L"", L"serial",
                                    L"status_serial ", L"portavo"}) {
        stand_in::reset();
        EXPECT_EQ(call_gateway(name), 1);
        EXPECT_TRUE(stand_in::state().registered.empty()) << std::string(name.begin(), name.end());
    }
}

TEST(Gateway, ANameGivenAgainIsRegisteredAgain) {
    stand_in::reset();
    call_gateway(L"status_serial");
    call_gateway(L"status_serial");
    // Two rows, not one: a repeated name is not dropped.
    EXPECT_EQ(registered_names(), (std::vector<std::wstring> {L"status_serial", L"status_serial"}));
}

}  // namespace
