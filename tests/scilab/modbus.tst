// The Modbus commands in real Scilab against the simulator's Modbus server
// (portavo-sim --mode modbus-server): each function, every register type in
// every order, exceptions, the faults of a line (each a clear error, the
// port usable after it, no answer taken twice), the limits checked before
// anything goes out, a broadcast, and the traffic log's exact bytes.

// The nearest float32 of each real, as a device holds it.
function y = f32(x)
    y = unpack_serial(pack_serial(x, "float32"), "float32");
endfunction

// The server's count of the requests a unit took (its register 9002).
function n = requests_of(h, unit)
    n = double(modbus_read(h, "holdingregs", 9002, 1, unit));
endfunction

// Arms a fault of the server for the next `count` answers of unit 1.
function arm_fault(h, fault, count)
    modbus_write(h, "holdingregs", 9001, count);
    modbus_write(h, "holdingregs", 9000, fault);
endfunction

function got = check_message(statement, expected)
    if execstr(statement, "errcatch") == 0 then
        error("no error from " + statement);
    end
    got = lasterror();
    if strindex(got, expected) == [] then
        error("the error of " + statement + " is """ + got + """, not one with """ + expected + """");
    end
endfunction

sim = sim_start("--mode modbus-server");
h = open_serial(0, sim.link, 9600);

// ---- each function ----
// 3: the power meter of unit 1 (holding registers 40001 to 40010, word-swapped float32).
assert_checkequal(modbus_read(h, "holdingregs", 0, 5, 1, "float32:cdab"), f32([230.1 4.75 1093 50.02 12345.6]));
assert_checkequal(modbus_read(h, "holdingregs", 10, 1), uint16(1));
// 4: input register i holds i; 2: discrete input i is on for multiples of 3.
assert_checkequal(modbus_read(h, "inputregs", 9997, 3), uint16([9997 9998 9999]));
assert_checkequal(modbus_read(h, "inputs", 0, 10), modulo(0:9, 3) == 0);
assert_checkequal(size(modbus_read(h, "inputs", 0, 2000), "*"), 2000);
// 5 and 15, read back with 1.
modbus_write(h, "coils", 10, %t);
modbus_write(h, "coils", 12, [%t %f %t; %t %f %f]);  // column by column: t t f f t f
modbus_write(h, "coils", 20, [1 1 0 1]);
assert_checkequal(modbus_read(h, "coils", 9, 16), [%f %t %f %t %t %f %f %t %f %f %f %t %t %f %t %f]);
pattern = modulo(1:1968, 7) == 0;
modbus_write(h, "coils", 8000, pattern);
assert_checkequal(modbus_read(h, "coils", 8000, 1968), pattern);
// 6 and 16, and 22 (mask write) and 23 (write and read in one exchange).
modbus_write(h, "holdingregs", 100, 4660);
modbus_write(h, "holdingregs", 101, [1 2 3]);
assert_checkequal(modbus_read(h, "holdingregs", 100, 4), uint16([4660 1 2 3]));
modbus_write(h, "holdingregs", 200, hex2dec("12"));
modbus_maskwrite(h, 200, hex2dec("F2"), hex2dec("25"));
assert_checkequal(modbus_read(h, "holdingregs", 200, 1), uint16(hex2dec("17")));
assert_checkequal(modbus_writeread(h, 300, int16([-1 -2 3]), 299, 5, 1, "int16"), int16([0 -1 -2 3 0]));
modbus_write(h, "holdingregs", 400, 1:123);
assert_checkequal(modbus_read(h, "holdingregs", 400, 123), uint16(1:123));
assert_checkequal(size(modbus_read(h, "holdingregs", 400, 125), "*"), 125);

// ---- every type in every order, against the bytes pack_serial lays out ----
// A type without an order is big-endian, as registers are on the wire.
cases = list( ..
    "uint16", [0 1 65535 4660], ["", "be", "le", ":ab", ":ba"], ..
    "int16", [-32768 -1 0 32767], ["", "be", "le", ":ab", ":ba"], ..
    "uint32", [0 4294967295 305419896], ["", "be", "le", ":abcd", ":dcba", ":cdab", ":badc"], ..
    "int32", [-2147483648 -2 2147483647], ["", "be", "le", ":abcd", ":dcba", ":cdab", ":badc"], ..
    "float32", [230.1 -0.5 1e30 %inf], ["", "be", "le", ":abcd", ":dcba", ":cdab", ":badc"], ..
    "uint64", uint64([0 18446744073709551615 81985529216486895]), ["", "be", "le", ":abcdefgh", ":hgfedcba", ":ghefcdab", ":badcfehg"], ..
    "int64", int64([-9223372036854775807 - 1, -3, 9223372036854775807]), ["", "be", "le", ":abcdefgh", ":hgfedcba", ":ghefcdab", ":badcfehg"], ..
    "float64", [%pi -1e-300 12345.678], ["", "be", "le", ":abcdefgh", ":hgfedcba", ":ghefcdab", ":badcfehg"]);
for i = 1:3:size(cases)
    base = cases(i);
    values = cases(i + 1);
    for order = cases(i + 2)
        kind = base + order;
        laid = pack_serial(values, base + ["be", order](1 + bool2s(order <> "")));
        modbus_write(h, "holdingregs", 1000, values, 1, kind);
        raw = double(modbus_read(h, "holdingregs", 1000, size(laid, "*") / 2));
        assert_checkequal(matrix([floor(raw / 256); modulo(raw, 256)], 1, -1), laid);
        got = modbus_read(h, "holdingregs", 1000, size(values, "*"), 1, kind);
        if base == "float32" then
            assert_checkequal(got, f32(values));
        elseif or(base == ["float64"]) then
            assert_checkequal(got, values);
        else
            assert_checkequal(got, iconvert(values, inttype(unpack_serial(pack_serial(0, base), base))));
        end
    end
end

// ---- exceptions ----
check_message("modbus_read(h, ""holdingregs"", 9999, 2)", "Modbus exception 2 (illegal data address) from unit 1 to function 3 (read holding registers)");
check_message("modbus_write(h, ""coils"", 9999, [%t %t])", "Modbus exception 2 (illegal data address) from unit 1 to function 15 (write multiple coils)");
names = ["illegal function", "illegal data address", "illegal data value", "server device failure", "acknowledge", ..
         "server device busy", "negative acknowledge", "memory parity error", "unknown exception", ..
         "gateway path unavailable", "gateway target device failed to respond"];
config_serial(h, "modbusretries", 2);
for code = 1:11
    before = requests_of(h, 1);
    arm_fault(h, code, 1);
    check_message("modbus_read(h, ""inputregs"", 5, 1)", msprintf("Modbus exception %d (%s) from unit 1 to function 4 (read input registers)", code, names(code)));
    // An exception is an answer: it is not asked again.
    assert_checkequal(requests_of(h, 1), before + 4);
end
config_serial(h, "modbusretries", 0);

// ---- faults: each a clear error naming it, with the bytes received; the port usable after ----
config_serial(h, "modbustimeout", 0.5);
faults = list( ..
    257, "a wrong CRC (0x6979 received, 0x3379 computed)", ..
    258, "an answer from unit 2, not 1", ..
    259, "a short answer (4 of 7 bytes)", ..
    264, "an over-long answer (2 bytes after its frame)", ..
    265, "an answer of function 3, not 4", ..
    267, "no answer in 3 bytes of noise");
for i = 1:2:size(faults)
    arm_fault(h, faults(i), 1);
    check_message("modbus_read(h, ""inputregs"", 5, 1)", "Error of Modbus on serial port " + sim.link + ": " + faults(i + 1) + ..
                " to function 4 (read input registers) of unit 1; bytes received: ");
    assert_checkequal(modbus_read(h, "inputregs", 5, 1), uint16(5));
end
// The answer split by a pause within the frame gap, and by one longer than
// it (as a USB adapter delivers a frame); noise before the answer, and a byte
// of noise as a transceiver turns round with the answer 100 ms after it: all taken.
for fault = [260 261 263 268]
    arm_fault(h, fault, 1);
    assert_checkequal(modbus_read(h, "inputregs", 7, 3), uint16([7 8 9]));
end
// Silence: the timeout error; with retries, the request goes again until answered.
arm_fault(h, 262, 1);
check_message("modbus_read(h, ""inputregs"", 5, 1)", "Timeout of Modbus on serial port " + sim.link + ": no answer from unit 1 to function 4 (read input registers) within 0.5 s.");
config_serial(h, "modbusretries", 2, "modbustimeout", 0.5);
before = requests_of(h, 1);
arm_fault(h, 262, 2);
assert_checkequal(modbus_read(h, "inputregs", 5, 1), uint16(5));
assert_checkequal(requests_of(h, 1), before + 6);  // the arming's two, three attempts, and this read
arm_fault(h, 262, 3);
check_message("modbus_read(h, ""inputregs"", 5, 1)", "within 0.5 s (after 3 attempts).");
// A damaged answer is asked for again too.
arm_fault(h, 257, 2);
assert_checkequal(modbus_read(h, "inputregs", 6, 1), uint16(6));
config_serial(h, "modbusretries", 0);
// An answer that comes after its request timed out is not taken for the next one's.
config_serial(h, "modbustimeout", 0.2);
arm_fault(h, 266, 1);
check_message("modbus_read(h, ""inputregs"", 5, 1)", "no answer from unit 1");
wait_for_bytes(h, 7);  // the late answer, waiting unread
assert_checkequal(modbus_read(h, "inputregs", 20, 2), uint16([20 21]));
// A unit that no device has: silence.
check_message("modbus_read(h, ""inputregs"", 5, 1, 9)", "no answer from unit 9 to function 4");
config_serial(h, "modbustimeout", 1);

// ---- other units, and a broadcast, which no unit answers and every unit takes ----
modbus_write(h, "holdingregs", 600, 11, 2);
assert_checkequal(modbus_read(h, "holdingregs", 600, 1, 2), uint16(11));
assert_checkequal(modbus_read(h, "holdingregs", 600, 1, 1), uint16(0));
counts = [requests_of(h, 1), requests_of(h, 2), requests_of(h, 3), requests_of(h, 4)];
modbus_write(h, "holdingregs", 601, [7 8], 0);
modbus_write(h, "coils", 601, %t, 0);
modbus_maskwrite(h, 601, 0, 9, 0);
for unit = 1:4
    assert_checkequal(modbus_read(h, "holdingregs", 601, 2, unit), uint16([9 8]));
    assert_checkequal(modbus_read(h, "coils", 601, 1, unit), %t);
end
// Three broadcasts, the first count and the reads: every unit took each broadcast once.
assert_checkequal([requests_of(h, 1), requests_of(h, 2), requests_of(h, 3), requests_of(h, 4)], counts + 1 + 3 + 2);

// ---- limits and inputs: refused before anything is sent ----
before = requests_of(h, 1);
refusals = list( ..
    "modbus_read(h, ""holdingregs"", 0, 126)", "Wrong value for input argument #4: A whole number from 1 to 125 expected.", ..
    "modbus_read(h, ""holdingregs"", 0, 63, 1, ""float32"")", "Wrong value for input argument #4: A whole number from 1 to 62 expected.", ..
    "modbus_read(h, ""coils"", 0, 2001)", "Wrong value for input argument #4: A whole number from 1 to 2000 expected.", ..
    "modbus_read(h, ""inputs"", 0, 0)", "Wrong value for input argument #4: A whole number from 1 to 2000 expected.", ..
    "modbus_write(h, ""holdingregs"", 0, 1:124)", "Wrong size for input argument #4: 1 to 123 registers of values expected, not 124.", ..
    "modbus_write(h, ""holdingregs"", 0, 1:31, 1, ""uint64"")", "Wrong size for input argument #4: 1 to 123 registers of values expected, not 124.", ..
    "modbus_write(h, ""coils"", 0, ones(1, 1969))", "Wrong size for input argument #4: 1 to 1968 coils expected, not 1969.", ..
    "modbus_write(h, ""coils"", 0, [0 2])", "Wrong value for input argument #4: element 2 is 2, a coil is 0 or 1.", ..
    "modbus_write(h, ""holdingregs"", 0, 65536)", "Wrong value for input argument #4: uint16 takes integers from 0 to 65535; element 1 is 65536.", ..
    "modbus_write(h, ""holdingregs"", 0, [])", "Wrong size for input argument #4: 1 to 123 registers of values expected, not 0.", ..
    "modbus_read(h, ""holdingregs"", 65536, 1)", "Wrong value for input argument #3: A whole number from 0 to 65535 expected.", ..
    "modbus_read(h, ""holdingregs"", -1, 1)", "Wrong value for input argument #3: A whole number from 0 to 65535 expected.", ..
    "modbus_read(h, ""holdingregs"", 65535, 2)", "Wrong value for input argument #3: 2 items from address 65535 pass the last address, 65535.", ..
    "modbus_write(h, ""holdingregs"", 65534, [1 2 3])", "Wrong value for input argument #3: 3 items from address 65534 pass the last address, 65535.", ..
    "modbus_read(h, ""holdingregs"", 0, 1, 248)", "Wrong value for input argument #5: A whole number from 0 to 247 expected.", ..
    "modbus_read(h, ""holdingregs"", 0, 1, 0)", "Wrong value for input argument #5: A unit from 1 to 247 expected: no device answers a broadcast (unit 0), which only writes.", ..
    "modbus_writeread(h, 0, 1, 0, 1, 0)", "Wrong value for input argument #6: A unit from 1 to 247 expected", ..
    "modbus_writeread(h, 0, 1:122, 0, 1)", "Wrong size for input argument #3: 1 to 121 registers of values expected, not 122.", ..
    "modbus_read(h, ""holdingregs"", 0, 1, 1, ""uint8"")", "Wrong value for input argument #6: A register holds 16 bits", ..
    "modbus_read(h, ""holdingregs"", 0, 1, 1, ""float32:abdc"")", "Wrong value for input argument #6: Unknown byte order in ""float32:abdc""", ..
    "modbus_read(h, ""coils"", 0, 1, 1, ""uint16"")", "Wrong number of input arguments: coils and inputs take no type.", ..
    "modbus_read(h, ""registers"", 0, 1)", "Wrong value for input argument #2: ""coils"", ""inputs"", ""holdingregs"" or ""inputregs"" expected.", ..
    "modbus_write(h, ""inputregs"", 0, 1)", "Wrong value for input argument #2: ""coils"" or ""holdingregs"" expected.", ..
    "modbus_maskwrite(h, 0, 65536, 0)", "Wrong value for input argument #3: A whole number from 0 to 65535 expected.", ..
    "modbus_read(h, ""holdingregs"", 0)", "Wrong number of input arguments: 4 to 6 expected.", ..
    "modbus_read(h, ""holdingregs"", 0.5, 1)", "Wrong value for input argument #3: A whole number from 0 to 65535 expected.", ..
    "modbus_read(1, ""holdingregs"", 0, 1)", "Wrong type for input argument #1: A pointer expected.", ..
    "config_serial(h, ""modbus"", ""tcp"")", "Error setting modbus of serial port " + sim.link + ": Modbus TCP framing needs a tcp:// port.", ..
    "config_serial(h, ""modbus"", ""ascii"")", "Wrong value for input argument #3: ""rtu"" or ""tcp"" expected.", ..
    "config_serial(h, ""modbusretries"", 11)", "Wrong value for input argument #3: A whole number from 0 to 10 expected.", ..
    "config_serial(h, ""modbustimeout"", 0)", "Wrong value for input argument #3: A number of seconds above 0");
for i = 1:2:size(refusals)
    check_message(refusals(i), refusals(i + 1));
end
assert_checkequal(requests_of(h, 1), before + 1);
s = config_serial(h);
assert_checkequal([s.modbus, string(s.modbustimeout), string(s.modbusretries), s.log], ["rtu", "1", "0", ""]);

// ---- the traffic log: exact bytes both ways, with times and directions ----
function lines = log_lines(file)
    lines = mgetl(file);
    lines = lines(grep(lines, "/^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]{6} /", "r"));
endfunction
log_file = TMPDIR + "/modbus traffic.log";
config_serial(h, "log", log_file);
assert_checkequal(config_serial(h).log, log_file);
modbus_read(h, "holdingregs", 0, 2);
config_serial(h, "log", "");
modbus_read(h, "holdingregs", 0, 2);  // not logged
lines = log_lines(log_file);
assert_checkequal(size(lines, "*"), 2);
assert_checkequal(stripblanks(part(lines, 17:200)), [
    "TX 01 03 00 00 00 02 c4 0b                          |........|"
    "RX 01 03 04 19 9a 43 66 6c 5a                       |.....CflZ|"]);
assert_checkequal(grep(mgetl(log_file), "/^# portavo traffic log of .*sim1\.tty, from |^# end of the log$/", "r"), [1 4]);
close_serial(h);
sim_stop(sim);

// A line query on any port: what was written and what came back, in order.
sim = sim_start("--mode meter");
h = open_serial(0, sim.link, 115200);
line_log = TMPDIR + "/line.log";
config_serial(h, "log", line_log);
answer = query_serial(h, "*IDN?");
close_serial(h);
sim_stop(sim);
all = mgetl(line_log);
all = all(part(all, 1) <> "#");
// The first run is the query, the second the answer, its second line of 16 bytes under its first.
assert_checkequal(stripblanks(part(all(1), 17:200)), "TX 2a 49 44 4e 3f 0a                                |*IDN?.|");
assert_checkequal(size(all, "*"), 3);
assert_checkequal(part(all(2:3), 17:18), ["RX"; "  "]);
assert_checkequal(part(all(3), 1:16), part(" ", ones(1, 16)));
received = strcat(part(all(2:3), 20:67));
expected = strcat(msprintf("%02x\n", [ascii(answer), 10]'));
assert_checkequal(strsubst(received, " ", ""), expected);
assert_checkequal(stripblanks(part(all(3), 69:200)), "|" + part(answer, 17:length(answer)) + ".|");
// Bytes that the port receives in the background, while the script sleeps,
// are logged once, as they arrive, not again when a read takes them; the
// console shows its lines as the next command ends.
sim = sim_start("--mode echo");
h = open_serial(0, sim.link, 9600);
background_log = TMPDIR + "/background.log";
config_serial(h, "log", background_log);
write_serial(h, [1 2 3 255], 4);
sleep(500);
[data, n] = read_serial(h, 4);
assert_checkequal(data, [1 2 3 255]);
config_serial(h, "log", "console");
id = console_start();
write_serial(h, [65 66], 2);
wait_for_bytes(h, 2);
read_serial(h, 2);
config_serial(h, "log", "");
shown = console_stop(id);
close_serial(h);
sim_stop(sim);
all = mgetl(background_log);
all = all(part(all, 1) <> "#");
assert_checkequal(stripblanks(part(all, 17:200)), ["TX 01 02 03 ff                                      |....|"; "RX 01 02 03 ff                                      |....|"]);
shown = shown(grep(shown, "/^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]{6} /", "r"));
assert_checkequal(stripblanks(part(shown, 17:200)), ["TX 41 42                                            |AB|"; "RX 41 42                                            |AB|"]);

// A log that cannot be opened is refused, and the port keeps no log.
sim = sim_start("--mode echo");
h = open_serial(0, sim.link, 9600);
check_message("config_serial(h, ""log"", TMPDIR + ""/no/such/folder/log"")", "Error setting log of serial port " + sim.link + ": cannot open ");
assert_checkequal(config_serial(h).log, "");
close_serial(h);
sim_stop(sim);

mprintf("PASSED: modbus.tst\n");
