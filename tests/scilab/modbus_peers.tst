// The Modbus commands against real peers on this machine: pymodbus's
// server (Debian's python3-pymodbus) in RTU framing over a pseudo-terminal
// and in Modbus TCP framing on 127.0.0.1, a libmodbus server in RTU framing
// over a pseudo-terminal, and pymodbus behind ser2net's raw TCP and RFC 2217
// accepters in RTU framing. Against each: every function, the values the peer holds,
// every type in every order written and read back, exceptions the peer
// raises, another unit, and a broadcast.
//
//   function            pymodbus RTU  pymodbus TCP  libmodbus RTU  ser2net RTU (tcp://, rfc2217://)
//   1, 5, 15 coils           x             x              x             x
//   2 discrete inputs        x             x              x             x
//   3, 6, 16 registers       x             x              x             x
//   4 input registers        x             x              x             x
//   22 mask write            x             x         exception 1        x
//   23 write and read        x             x              x             x
//   exception 2              x             x              x             x
//   broadcast         pymodbus < 3.7      -               x             -

python = "/usr/bin/python3";
peers_script = getenv("PORTAVO_TESTS_DIR") + "/modbus_peers.py";
[version, status] = unix_g(python + " -c ""import pymodbus; print(pymodbus.__version__)""");
if status <> 0 then
    mprintf("SKIPPED: modbus_peers.tst: Debian''s python3-pymodbus is not installed\n");
    quit;
end
libmodbus_server = getenv("PORTAVO_BUILD_DIR") + "/portavo-libmodbus-server";
if ~isfile(libmodbus_server) then
    mprintf("SKIPPED: modbus_peers.tst: the libmodbus server was not built (libmodbus-dev)\n");
    quit;
end
parts = strtod(strsplit(version(1), "."));
old_pymodbus = parts(1) == 3 & parts(2) < 7;

function y = f32(x)
    y = unpack_serial(pack_serial(x, "float32"), "float32");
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

function where = start_peer(kind, extra)
    global peer_count;
    if isempty(peer_count) then peer_count = 0; end
    peer_count = peer_count + 1;
    work = TMPDIR + "/peer" + string(peer_count);
    mkdir(work);
    [out, status, err] = unix_g("/usr/bin/python3 " + getenv("PORTAVO_TESTS_DIR") + "/modbus_peers.py " + kind + " " + work + " " + extra);
    if status <> 0 then error(kind + " did not start: " + strcat([out; err], " ")); end
    where = stripblanks(out($));
endfunction

// Every function against one peer; `mask` and `broadcast`: what it does of function 22 and of unit 0.
function exercise(h, name, mask, broadcast)
    mprintf("%s\n", name);
    // The values it holds.
    assert_checkequal(modbus_read(h, "holdingregs", 0, 1, 1, "float32"), f32(230.1));
    assert_checkequal(modbus_read(h, "holdingregs", 2, 1, 1, "float32:cdab"), f32(230.1));
    assert_checkequal(modbus_read(h, "holdingregs", 0, 2, 1, "float32:badc"), ..
                      [unpack_serial(pack_serial(230.1, "float32be"), "float32:badc"), ..
                       unpack_serial(pack_serial(230.1, "float32:cdab"), "float32:badc")]);
    assert_checkequal(modbus_read(h, "holdingregs", 4, 1, 1, "float64"), %pi);
    assert_checkequal(modbus_read(h, "holdingregs", 8, 1, 1, "int32"), int32(-2));
    assert_checkequal(modbus_read(h, "holdingregs", 10, 1), uint16(4660));
    assert_checkequal(modbus_read(h, "inputregs", 100, 3), uint16([100 101 102]));
    assert_checkequal(modbus_read(h, "inputs", 0, 10), modulo(0:9, 3) == 0);
    // Coils: 5 and 15, read with 1.
    modbus_write(h, "coils", 5, %t);
    modbus_write(h, "coils", 8, [%t %f %t %t %f %f %f %f %t]);
    assert_checkequal(modbus_read(h, "coils", 4, 14), [%f %t %f %f %t %f %t %t %f %f %f %f %t %f]);
    // Registers: 6 and 16, read with 3; 23; 22.
    modbus_write(h, "holdingregs", 100, 7);
    modbus_write(h, "holdingregs", 101, [1 2 3]);
    assert_checkequal(modbus_read(h, "holdingregs", 100, 4), uint16([7 1 2 3]));
    assert_checkequal(modbus_writeread(h, 110, [-5 6], 109, 4, 1, "int16"), int16([0 -5 6 0]));
    modbus_write(h, "holdingregs", 120, hex2dec("12"));
    if mask then
        modbus_maskwrite(h, 120, hex2dec("F2"), hex2dec("25"));
        assert_checkequal(modbus_read(h, "holdingregs", 120, 1), uint16(hex2dec("17")));
    else
        check_message("modbus_maskwrite(h, 120, 242, 37)", "Modbus exception 1 (illegal function) from unit 1 to function 22 (mask write register)");
    end
    // Every type in every order: the bytes on the wire are pack_serial's, and read back as written.
    cases = list( ..
        "uint16", [0 65535 4660], ["", "le", ":ba"], ..
        "int16", [-32768 -1 32767], ["", "be", ":ab"], ..
        "uint32", [0 4294967295 305419896], ["", "le", ":abcd", ":dcba", ":cdab", ":badc"], ..
        "int32", [-2147483648 -2 2147483647], ["", "le", ":abcd", ":dcba", ":cdab", ":badc"], ..
        "float32", [230.1 -0.5 %inf], ["", "le", ":abcd", ":dcba", ":cdab", ":badc"], ..
        "uint64", uint64([0 18446744073709551615]), ["", "le", ":abcdefgh", ":hgfedcba", ":ghefcdab", ":badcfehg"], ..
        "int64", int64([-3 9223372036854775807]), ["", "le", ":abcdefgh", ":hgfedcba", ":ghefcdab", ":badcfehg"], ..
        "float64", [%pi -1e-300], ["", "le", ":abcdefgh", ":hgfedcba", ":ghefcdab", ":badcfehg"]);
    for i = 1:3:size(cases)
        base = cases(i);
        values = cases(i + 1);
        for order = cases(i + 2)
            kind = base + order;
            laid = pack_serial(values, base + ["be", order](1 + bool2s(order <> "")));
            modbus_write(h, "holdingregs", 300, values, 1, kind);
            raw = double(modbus_read(h, "holdingregs", 300, size(laid, "*") / 2));
            assert_checkequal(matrix([floor(raw / 256); modulo(raw, 256)], 1, -1), laid);
            got = modbus_read(h, "holdingregs", 300, size(values, "*"), 1, kind);
            if base == "float32" then
                assert_checkequal(got, f32(values));
            elseif base == "float64" then
                assert_checkequal(got, values);
            else
                assert_checkequal(got, iconvert(values, inttype(unpack_serial(pack_serial(0, base), base))));
            end
        end
    end
    // Exceptions the peer raises: past its tables.
    check_message("modbus_read(h, ""holdingregs"", 999, 2)", "Modbus exception 2 (illegal data address) from unit 1 to function 3 (read holding registers)");
    check_message("modbus_write(h, ""coils"", 998, [%t %t %t])", "Modbus exception 2 (illegal data address) from unit 1 to function 15 (write multiple coils)");
    // The port goes on after them.
    assert_checkequal(modbus_read(h, "holdingregs", 10, 1), uint16(4660));
    if broadcast then
        modbus_write(h, "holdingregs", 400, [99 98], 0);
        // No answer comes, and the next request is answered as its own.
        for k = 1:100
            if modbus_read(h, "holdingregs", 400, 2) == uint16([99 98]) then break; end
            sleep(20);
        end
        assert_checkequal(modbus_read(h, "holdingregs", 400, 2), uint16([99 98]));
    end
endfunction

// Another unit of the same server holds tables of its own.
function other_unit(h)
    modbus_write(h, "holdingregs", 500, 21, 2);
    assert_checkequal(modbus_read(h, "holdingregs", 500, 1, 2), uint16(21));
    assert_checkequal(modbus_read(h, "holdingregs", 500, 1, 1), uint16(0));
endfunction

// pymodbus, RTU over a pseudo-terminal.
h = open_serial(0, start_peer("pymodbus-rtu", ""), 9600);
config_serial(h, "modbustimeout", 3);
exercise(h, "pymodbus " + version(1) + ", RTU", %t, old_pymodbus);
other_unit(h);
close_serial(h);

// pymodbus, Modbus TCP on 127.0.0.1: transaction ids matched.
port = start_peer("pymodbus-tcp", "");
h = open_serial(0, "tcp://127.0.0.1:" + port, 9600);
config_serial(h, "modbus", "tcp", "modbustimeout", 3);
exercise(h, "pymodbus " + version(1) + ", Modbus TCP", %t, %f);
other_unit(h);
// A unit beyond 247, as Modbus TCP addresses a device by its IP address.
check_message("modbus_read(h, ""holdingregs"", 0, 1, 256)", "A whole number from 0 to 255 expected.");
close_serial(h);

// libmodbus, RTU over a pseudo-terminal.
h = open_serial(0, start_peer("libmodbus-rtu", libmodbus_server), 9600);
config_serial(h, "modbustimeout", 3);
exercise(h, "libmodbus, RTU", %f, %t);
close_serial(h);

// pymodbus behind ser2net: RTU framing over a tcp:// port, and over an rfc2217:// port.
ports = strsplit(start_peer("ser2net-rtu", ""), " ");
h = open_serial(0, "tcp://127.0.0.1:" + ports(1), 9600);
config_serial(h, "modbustimeout", 3);
exercise(h, "pymodbus " + version(1) + " through ser2net, RTU on tcp://", %t, %f);
other_unit(h);
close_serial(h);
h = open_serial(0, "rfc2217://127.0.0.1:" + ports(2), 9600);
config_serial(h, "modbustimeout", 3);
exercise(h, "pymodbus " + version(1) + " through ser2net, RTU on rfc2217://", %t, %f);
close_serial(h);

// Modbus TCP's faults, from a server of the test's own (modbus_peers.py
// serve_faults): an answer to an earlier transaction is passed over, and
// each other fault is an error; the connection goes on after each.
port = start_peer("tcp-faults", "");
h = open_serial(0, "tcp://127.0.0.1:" + port, 9600);
config_serial(h, "modbus", "tcp", "modbustimeout", 1);
assert_checkequal(modbus_read(h, "holdingregs", 7, 2, 1), uint16([7 8]));
assert_checkequal(modbus_read(h, "holdingregs", 7, 2, 2), uint16([7 8]));
assert_checkequal(modbus_read(h, "holdingregs", 9, 3, 4), uint16([9 10 11]));  // in two pieces
where = "Error of Modbus on serial port tcp://127.0.0.1:" + port + ": ";
check_message("modbus_read(h, ""holdingregs"", 7, 2, 3)", where + "no Modbus TCP header (protocol 1, length 7) to function 3 (read holding registers) of unit 3; bytes received: ");
check_message("modbus_read(h, ""holdingregs"", 7, 2, 5)", where + "an over-long answer (2 bytes after its frame) to function 3");
check_message("modbus_read(h, ""holdingregs"", 7, 2, 7)", where + "an answer from unit 8, not 7 to function 3");
check_message("modbus_read(h, ""holdingregs"", 7, 2, 8)", "Modbus exception 6 (server device busy) from unit 8 to function 3 (read holding registers)");
config_serial(h, "modbustimeout", 0.3, "modbusretries", 1);
check_message("modbus_read(h, ""holdingregs"", 7, 2, 6)", "no answer from unit 6 to function 3 (read holding registers) within 0.3 s (after 2 attempts).");
assert_checkequal(modbus_read(h, "holdingregs", 1, 1, 1), uint16(1));
close_serial(h);

mprintf("PASSED: modbus_peers.tst\n");
