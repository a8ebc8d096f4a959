// The Xcos blocks' computational functions in the real portavo.dll, called
// the way Xcos's simulator calls them (type 4: the block and the phase), on
// COM ports served by the simulated instrument: a query block's outputs, a
// send block's line coming back through an echo to a receive block, and a
// port that cannot be opened, whose error goes to scicos's Coserror (here
// the stand-in host's).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/scicos_host.h"
#include "tests/windows/com_ports.h"
#include "tests/windows/portavo_module.h"

using namespace windows_test;

namespace {

using block_function = void (*)(scicos_block*, int);

block_function block_export(const char* name) {
    FARPROC found = GetProcAddress(portavo_dll().dll, name);
    if (found == nullptr) throw std::runtime_error(std::string("portavo.dll does not export ") + name);
    return reinterpret_cast<block_function>(reinterpret_cast<void*>(found));
}

// A block as the simulator lays it out: rpar, ipar, opar (uint8 texts ended
// by a zero, or [count, bytes]), one input of n reals, outputs of n reals and 1.
struct test_block {
    std::vector<double> rpar;
    std::vector<int> ipar;
    std::vector<std::vector<unsigned char>> opar;
    std::vector<void*> opar_pointers;
    std::vector<int> opar_sizes, opar_types;
    std::vector<double> input, values, status;
    void* inputs[1] = {};
    void* outputs[2] = {};
    int input_sizes[2] = {};
    int output_sizes[4] = {};
    void* work = nullptr;
    scicos_block block {};

    test_block(std::vector<double> reals, int count, const std::vector<std::string>& texts, bool with_input)
        : rpar(std::move(reals)), ipar {count}, input(count), values(count), status(1) {
        for (const std::string& text : texts) {
            opar.emplace_back(text.begin(), text.end());
            opar.back().push_back(0);
        }
        opar.push_back({0});  // no header
        for (auto& bytes : opar) {
            opar_pointers.push_back(bytes.data());
            opar_types.push_back(811);  // uint8
        }
        for (auto& bytes : opar) opar_sizes.push_back(1);
        for (auto& bytes : opar) opar_sizes.push_back(static_cast<int>(bytes.size()));
        block.nrpar = static_cast<int>(rpar.size());
        block.rpar = rpar.data();
        block.nipar = 1;
        block.ipar = ipar.data();
        block.nopar = static_cast<int>(opar.size());
        block.oparptr = opar_pointers.data();
        block.oparsz = opar_sizes.data();
        block.opartyp = opar_types.data();
        block.work = &work;
        if (with_input) {
            inputs[0] = input.data();
            input_sizes[0] = count;
            input_sizes[1] = 1;
            block.nin = 1;
            block.inptr = inputs;
            block.insz = input_sizes;
        } else {
            outputs[0] = values.data();
            outputs[1] = status.data();
            output_sizes[0] = count;
            output_sizes[1] = 1;
            output_sizes[2] = 1;
            output_sizes[3] = 1;
            block.nout = 2;
            block.outptr = outputs;
            block.outsz = output_sizes;
        }
    }
    void run(block_function function, int flag) {
        block.nevprt = flag == Initialization || flag == Ending ? 0 : 1;
        function(&block, flag);
    }
};

std::string com(int port) { return "COM" + std::to_string(port); }

}  // namespace

TEST(Blocks, QueryBlockOutputsTheAnswersNumbers) {
    const block_function query = block_export("portavo_query_block");
    stand_in::reset();
    test_block block({115200, 2, 0}, 7, {com(com_ports::block_query), "8N1", "LF", "LINE?"}, false);
    block.run(query, Initialization);
    ASSERT_EQ(stand_in::state().errors_raised, 0) << stand_in::state().error_message;
    block.run(query, OutputUpdate);
    ASSERT_EQ(stand_in::state().errors_raised, 0) << stand_in::state().error_message;
    EXPECT_EQ(block.values[0], 115200);  // the line's speeds, as the instrument sees them
    EXPECT_EQ(block.status[0], 0);
    block.run(query, Ending);
    EXPECT_EQ(block.work, nullptr);
}

TEST(Blocks, SendAndReceiveThroughAnEcho) {
    const block_function send = block_export("portavo_send_block");
    const block_function receive = block_export("portavo_receive_block");
    stand_in::reset();
    test_block sender({9600, 1}, 3, {com(com_ports::block_loop), "8N1", "CR/LF", "text", "%.17g", ","}, true);
    test_block receiver({9600, 1}, 3, {com(com_ports::block_loop), "8N1", "CR/LF", "text"}, false);
    sender.run(send, Initialization);
    receiver.run(receive, Initialization);  // joins the port that the send block opened
    ASSERT_EQ(stand_in::state().errors_raised, 0) << stand_in::state().error_message;
    receiver.run(receive, OutputUpdate);
    EXPECT_EQ(receiver.status[0], 0);  // nothing yet: not new, and no wait
    sender.input = {1.5, -2, 0.1};
    sender.run(send, StateUpdate);
    ASSERT_EQ(stand_in::state().errors_raised, 0) << stand_in::state().error_message;
    for (int k = 0; k < 200 && receiver.status[0] == 0; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        receiver.run(receive, OutputUpdate);
    }
    EXPECT_EQ(receiver.status[0], 1);
    EXPECT_EQ(receiver.values, (std::vector<double> {1.5, -2, 0.1}));
    receiver.run(receive, OutputUpdate);
    EXPECT_EQ(receiver.status[0], 0);  // held
    EXPECT_EQ(receiver.values, (std::vector<double> {1.5, -2, 0.1}));
    sender.run(send, Ending);
    receiver.run(receive, Ending);
    ASSERT_EQ(stand_in::state().errors_raised, 0) << stand_in::state().error_message;
}

TEST(Blocks, APortThatCannotBeOpenedStopsTheSimulation) {
    const block_function query = block_export("portavo_query_block");
    stand_in::reset();
    test_block block({9600, 2, 0}, 1, {com(com_ports::block_missing), "8N1", "LF", "MEAS:VOLT?"}, false);
    block.run(query, Initialization);
    EXPECT_EQ(stand_in::state().errors_raised, 1);
    EXPECT_EQ(stand_in::state().error_message,
              "PORTAVO_QUERY block on " + com(com_ports::block_missing) + ": Serial port " + com(com_ports::block_missing) +
                  " does not exist.");
    block.run(query, Ending);  // as the simulator ends every block
    EXPECT_EQ(block.work, nullptr);
}
