// The COM ports of the Windows tests, one for each test that talks to a
// device. run_under_wine.sh reads this file and sets every port up before
// the tests run, as the comment after "serves:" says:
//   sim <options>  the simulated instrument, portavo-sim <options>
//   file, folder   a link to a plain file or to a folder
//   nothing        no device at all
#pragma once

namespace com_ports {

constexpr int open_settings = 41;    // serves: sim --mode meter
constexpr int truncated = 42;        // serves: sim --mode meter
constexpr int rounded_up = 43;       // serves: nothing
constexpr int named = 44;            // serves: sim --mode meter
constexpr int plain_file = 45;       // serves: file
constexpr int folder = 46;           // serves: folder
constexpr int echo = 47;             // serves: sim --mode echo
constexpr int read_bytes = 48;       // serves: sim --mode meter
constexpr int status = 49;           // serves: sim --mode meter
constexpr int arguments = 50;        // serves: sim --mode meter
constexpr int write_timeout = 51;    // serves: sim --mode meter --deaf-after 0
constexpr int close_reopen = 52;     // serves: sim --mode meter
constexpr int hang_up = 53;          // serves: sim --mode meter --hangup-after 2 --return-after 500
constexpr int handle_reuse = 54;     // serves: sim --mode meter
constexpr int before_missing = 55;   // serves: sim --mode meter
constexpr int read_timeouts = 56;    // serves: sim --mode meter
constexpr int reopen_slot = 57;      // serves: sim --mode meter
constexpr int flush = 58;            // serves: sim --mode meter
constexpr int listed = 59;           // serves: sim --mode meter
constexpr int missing = 60;          // serves: nothing
constexpr int beside_missing = 61;   // serves: sim --mode meter
constexpr int config = 62;           // serves: sim --mode meter
constexpr int lines = 63;            // serves: sim --mode meter
constexpr int interrupted = 64;      // serves: sim --mode meter
constexpr int streamed = 65;         // serves: sim --mode meter
constexpr int shared_reads = 66;     // serves: sim --mode meter
constexpr int flooded = 67;          // serves: sim --mode flood
constexpr int bounded = 68;          // serves: sim --mode flood
constexpr int idle = 69;             // serves: sim --mode meter
constexpr int gone = 70;             // serves: sim --mode meter --hangup-after 1
constexpr int modbus = 71;           // serves: sim --mode modbus-server

}  // namespace com_ports
