// Helpers of the tests that run in the drivers guest (scripts/test-drivers.sh).

// The two FTDI adapters, by the link udev makes from their serial numbers.
function path = adapter(n)
    path = "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_TESTSER" + string(n) + "-if00-port0";
endfunction

// Asks the host (tests/drivers/host_request.py): its answer after "ok".
function answer = ask_host(request)
    [out, status] = unix_g("python3 " + getenv("PORTAVO_DRIVERS_DIR") + "/host_request.py """ + request + """ 2>&1");
    out = strcat(out, " ");
    if status <> 0 then
        error("host request """ + request + """ failed: " + out);
    end
    answer = stripblanks(part(out, 3:length(out)));
endfunction

// Runs `instr` and returns the error it raised ("" for none).
function message = error_of(instr)
    message = "";
    try
        execstr(instr);
    catch
        message = lasterror();
    end
endfunction

// What tests/drivers/line_helper.py says.
function answer = line_helper(words)
    answer = stripblanks(strcat(unix_g("python3 " + getenv("PORTAVO_DRIVERS_DIR") + "/line_helper.py " + words + " 2>&1"), " "));
endfunction

// Checks that `instr` fails because the device does not hold `setting`,
// and that the port keeps the settings it had. The system refuses some
// values outright, which adds its words: "(Invalid argument)".
function check_not_held(h, instr, setting, path)
    before = config_serial(h);
    message = error_of(instr);
    expected = "Error setting " + setting + " of serial port " + path + ": the device does not hold that value";
    if and(message <> expected + [".", " (Invalid argument)."]) then
        error(instr + ": """ + message + """, not """ + expected + ".""");
    end
    assert_checkequal(config_serial(h), before);
endfunction

function n = waiting(h)
    [status, n] = status_serial(h);
endfunction

