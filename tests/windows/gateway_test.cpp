// Registration through the real portavo.dll: the gateway entry that Scilab
// finds by name registers the very functions that the DLL exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/portavo_module.h"

using windows_test::portavo_dll;

namespace {

int call_gateway(const std::wstring& name) {
    std::wstring copy = name;
    return portavo_dll().portavo(copy.data());
}

std::string narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

TEST(Gateway, EachCommandNameRegistersTheExportedFunctionOnce) {
    for (const std::string& command : windows_test::command_names) {
        const std::wstring name(command.begin(), command.end());
        stand_in::reset();
        EXPECT_EQ(call_gateway(name), 1);
        const auto& registered = stand_in::state().registered;
        ASSERT_EQ(registered.size(), 1u) << narrow(name);
        EXPECT_EQ(registered[0].name, name);
        EXPECT_EQ(registered[0].module, L"portavo");
        EXPECT_EQ(registered[0].function, portavo_dll().command(command)) << command;
    }
}

TEST(Gateway, NamesThatAreNotExactlyACommandRegisterNothing) {
    for (const std::wstring name : {L"open_serialx", L"open_seria", L"OPEN_SERIAL", L"", L"status_serial ", L"portavo"}) {
        stand_in::reset();
        EXPECT_EQ(call_gateway(name), 1);
        EXPECT_TRUE(stand_in::state().registered.empty()) << narrow(name);
    }
}

TEST(Gateway, TheDllStaysLoadedOnceItHasRegisteredACommand) {
    // Scilab's ulink frees the library while its commands stay registered.
    stand_in::reset();
    call_gateway(L"status_serial");
    ASSERT_TRUE(FreeLibrary(portavo_dll().dll));
    EXPECT_EQ(GetModuleHandleA("portavo.dll"), portavo_dll().dll);
}

}  // namespace
