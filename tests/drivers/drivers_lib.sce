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
