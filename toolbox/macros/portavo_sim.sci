// Starts the simulated instrument of portavo on a pseudo-terminal (Linux)
// and returns the port to give open_serial, so that the demos and the
// examples of the help pages run without hardware:
//   port = portavo_sim()               a bench multimeter: answers *IDN?,
//                                      MEAS:VOLT?, MEAS:CURR?, MEAS:TEMP?, BULK n,
//                                      its answers ending with LF
//   port = portavo_sim("meter", "CR/LF")  the same, its answers ending with CR LF
//   port = portavo_sim("echo")         sends back every byte it gets
//   port = portavo_sim("send", bytes)  answers whatever it gets with the bytes
//   port = portavo_sim("modbus")       a Modbus RTU temperature transmitter:
//                                      answers read holding registers (3)
//   port = portavo_sim("modbus-server")  a Modbus RTU server of units 1 to 4,
//                                      unit 1 a power meter (the functions of
//                                      modbus_read, modbus_write, modbus_writeread
//                                      and modbus_maskwrite)
//   port = portavo_sim("stream", rate, count)
//                                      from the first byte it gets, sends count
//                                      numbered readings $PVSIM,0000001,23.512*HH
//                                      (CR LF) at rate bytes a second, as a board
//                                      on a UART without flow control: what the
//                                      line cannot take when due is lost
//   portavo_sim("stop")                stops the ones this session started
// The program is $PORTAVO_SIM when set, else the toolbox's bin/portavo-sim.
// A simulator that is not stopped ends by itself after an hour.
function port = portavo_sim(mode, bytes, count)
    global portavo_sim_pids;
    if argn(2) < 1 then
        mode = "meter";
    end
    if type(mode) <> 10 | size(mode, "*") <> 1 then
        error(msprintf("portavo_sim: Wrong type for input argument #1: A string expected."));
    end
    port = [];
    if mode == "stop" then
        for pid = portavo_sim_pids(:)'
            unix_g("kill " + string(pid) + " 2>/dev/null");
        end
        portavo_sim_pids = [];
        return;
    end
    if and(mode <> ["meter", "echo", "send", "modbus", "modbus-server", "stream"]) then
        error(msprintf("portavo_sim: Wrong value for input argument #1: ""meter"", ""echo"", ""send"", ""modbus"", ""modbus-server"", ""stream"" or ""stop"" expected."));
    end
    options = " --mode " + mode;
    if mode == "send" then
        if argn(2) < 2 | type(bytes) <> 1 | isempty(bytes) | or(bytes <> round(bytes) | bytes < 0 | bytes > 255) then
            error(msprintf("portavo_sim: Wrong value for input argument #2: Integers from 0 to 255 expected."));
        end
        options = options + " --bytes " + strcat(string(bytes(:)'), ",");
    elseif mode == "meter" & argn(2) >= 2 then
        if type(bytes) <> 10 | size(bytes, "*") <> 1 | and(bytes <> ["LF", "CR/LF"]) then
            error(msprintf("portavo_sim: Wrong value for input argument #2: ""LF"" or ""CR/LF"" expected."));
        end
        if bytes == "CR/LF" then
            options = options + " --crlf";
        end
    end
    if mode == "stream" then
        if argn(2) < 2 then bytes = 11520; end
        if argn(2) < 3 then count = 1000; end
        if type(bytes) <> 1 | size(bytes, "*") <> 1 | bytes <> round(bytes) | bytes < 1 | bytes > 1e9 then
            error(msprintf("portavo_sim: Wrong value for input argument #2: An integer from 1 to 1e9 bytes a second expected."));
        end
        if type(count) <> 1 | size(count, "*") <> 1 | count <> round(count) | count < 1 | count > 1e9 then
            error(msprintf("portavo_sim: Wrong value for input argument #3: An integer from 1 to 1e9 lines expected."));
        end
        options = options + msprintf(" --lines --rate %d --count %d", bytes, count);
    end
    if getos() == "Windows" then
        error(msprintf("portavo_sim: The simulated instrument runs on Linux only: use a real port."));
    end

    program = getenv("PORTAVO_SIM", "");
    if program == "" then
        [macros, macros_path] = libraryinfo("portavolib");
        program = fullpath(macros_path + "/../bin/portavo-sim");
    end
    if ~isfile(program) then
        error(msprintf("portavo_sim: The simulated instrument %s was not found: set PORTAVO_SIM to the portavo-sim of a portavo build.", program));
    end

    base = TMPDIR + "/portavo_sim" + string(size(portavo_sim_pids, "*") + 1);
    [out, status, err] = unix_g("""" + program + """ --background --lifetime 3600 --link """ + ..
                                base + ".tty"" --pidfile """ + base + ".pid""" + options);
    if status <> 0 then
        error(msprintf("portavo_sim: The simulated instrument did not start: %s", strcat(err, " ")));
    end
    portavo_sim_pids($ + 1) = strtod(mgetl(base + ".pid"));
    port = base + ".tty";
endfunction
