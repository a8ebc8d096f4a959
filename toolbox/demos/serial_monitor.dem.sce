// The serial monitor (portavo_monitor) on a device that sends readings on
// its own: the simulated board of portavo_sim("stream") sends numbered
// lines $PVSIM,0000001,23.512*HH, about ten a second once it gets a byte;
// the monitor shows them as they come and plots their second number, the
// reading, while the console stays free. The device is $PORTAVO_DEVICE
// (lines ending with CR LF), or the simulated one. The monitor is a window:
// without graphics (scilab-cli) the demo says so.

function demo_serial_monitor()
    if getscilabmode() == "NWNI" then
        portavo_monitor();      // says that it needs the desktop Scilab
        return;
    end
    port = getenv("PORTAVO_DEVICE", "");
    if port == "" then
        port = portavo_sim("stream", 300, 100000);
        mprintf("The simulated board sends its readings; portavo_sim(""stop"") stops it once the monitor is closed.\n");
    end
    f = portavo_monitor(port, 115200, "CR/LF", 2);
    if type(f.user_data.h) == 128 then
        writeline_serial(f.user_data.h, "start");   // the simulated board starts sending
    end
endfunction

demo_serial_monitor();
clear demo_serial_monitor;
