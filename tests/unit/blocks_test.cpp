// The numbers that the Xcos blocks take from text: a query's answer (words
// that are numbers, with or without a unit) and a received line's columns
// (all of the first n must be numbers). The blocks themselves run in real
// Scilab (tests/scilab/xcos_*.tst).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blocks/numbers_in_text.h"

using serial::columns_of_line;
using serial::numbers_in_answer;

TEST(BlockNumbers, AnAnswersWordsThatAreNumbers) {
    const struct {
        const wchar_t* answer;
        std::vector<double> numbers;
    } cases[] = {
        {L"+1.234567E+00", {1.234567}},
        {L"12.5V", {12.5}},
        {L"23.5 C", {23.5}},
        {L"VOLT=-0.25;CURR=.5", {-0.25, 0.5}},
        {L"9600 9600 8 0 0 1 0", {9600, 9600, 8, 0, 0, 1, 0}},
        {L"PORTAVO,SIM-DMM,0001,1.0", {1, 1.0}},
        {L"CH2 OFF", {}},
        {L"MEAS:VOLT? ERR", {}},
        {L"50%\t-3e-3", {50, -0.003}},
        {L"", {}},
        {L"1.5.2", {}},  // not a number, nor a number and a unit
    };
    for (std::size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        EXPECT_EQ(numbers_in_answer(cases[k].answer), cases[k].numbers) << "case " << k;
    }
}

TEST(BlockNumbers, ALinesFirstColumns) {
    const struct {
        const char* line;
        std::size_t wanted;
        bool taken;
        std::vector<double> values;
    } cases[] = {
        {"1.5,-2,3", 3, true, {1.5, -2, 3}},
        {"1.5 -2\t3\r", 3, true, {1.5, -2, 3}},
        {"1.5 , -2 ,3", 3, true, {1.5, -2, 3}},
        {"  7  8", 2, true, {7, 8}},
        {"1,2,3,x", 3, true, {1, 2, 3}},  // columns past n are not read
        {"1,,3", 3, false, {}},            // an empty column
        {"t,v", 2, false, {}},             // a header
        {"1,2", 3, false, {}},             // too few
        {"1V,2", 2, false, {}},            // a column is a number or nothing
    };
    for (const auto& c : cases) {
        std::vector<double> values;
        const bool taken = columns_of_line(reinterpret_cast<const unsigned char*>(c.line), std::strlen(c.line), c.wanted, values);
        EXPECT_EQ(taken, c.taken) << c.line;
        if (c.taken) EXPECT_EQ(values, c.values) << c.line;
    }
}
