// An Xcos diagram that sends a sine to a device and reads it back: the
// portavo send block writes the sine's value 20 times a second as float32
// frames with a header, an echo device returns them, the portavo receive
// block reads the newest frame 25 ms after each send, and a scope shows the
// sine sent and the one read back. The device is $PORTAVO_DEVICE (which
// must send back what it gets), or the simulated echo that portavo_sim starts.

function demo_xcos_sine_loop()
    loadXcosLibs();
    loadScicos();
    port = getenv("PORTAVO_DEVICE", "");
    started = port == "";
    if started then
        port = portavo_sim("echo");
    end

    blocks = list(portavo_xcos_block("GENSIN_f", ["1"; "2*%pi*0.5"; "0"]), ..      // 1: 0.5 Hz sine
                  portavo_xcos_clock(0.05, 0.05), ..                                // 2: send clock
                  portavo_xcos_block("PORTAVO_SEND", [port; "115200"; "8N1"; "LF"; "float32"; "1"; "%g"; ","; "[170 85]"]), ..
                  portavo_xcos_clock(0.05, 0.075), ..                               // 4: receive clock
                  portavo_xcos_block("PORTAVO_RECEIVE", [port; "115200"; "8N1"; "LF"; "float32"; "1"; "[170 85]"]), ..
                  portavo_xcos_block("SPLIT_f", []), ..                             // 6: the sine to the scope too
                  portavo_xcos_block("MUX", "2"), ..                                // 7
                  portavo_xcos_block("CSCOPE", ["1 5 3 7 9 11 13 15"; "-1"; "[]"; "[600;400]"; "-1.2"; "1.2"; "4"; "100"; "0"; "Sent, read back"]), ..
                  portavo_xcos_clock(0.05, 0.075), ..                               // 9: scope clock
                  portavo_xcos_block("TOWS_c", ["200"; "back"; "0"]), ..            // 10
                  portavo_xcos_block("SPLIT_f", []), ..                             // 11
                  portavo_xcos_clock(0.05, 0.075));                                 // 12
    links = [1 1 6 1 1; 6 1 3 1 1; 6 2 7 1 1; 2 1 3 1 5; 4 1 5 1 5; 5 1 11 1 1; 11 1 7 2 1; 11 2 10 1 1;
             7 1 8 1 1; 9 1 8 1 5; 12 1 10 1 5];
    scs_m = portavo_xcos_diagram(blocks, links, 4);
    scs_m.props.tol(5) = 1;  // real time: each frame has 25 ms to come back
    scs_m.props.title = "portavo: a sine sent and read back";

    if getscilabmode() == "STD" then
        portavo_xcos_open(scs_m);
        scicos_simulate(scs_m, list());
    elseif getscilabmode() == "NW" then
        scicos_simulate(scs_m, list());
    else
        scicos_simulate(scs_m, list(), "nw");  // no graphics: the scope is left out
    end
    sent = sin(2 * %pi * 0.5 * (back.time - 0.025));
    mprintf("%d frames read back; largest difference from the sine sent: %.2g\n", size(back.values, "*"), ..
            max(abs(back.values(2:$) - sent(2:$))));
    if started then
        portavo_sim("stop");
    end
endfunction

demo_xcos_sine_loop();
clear demo_xcos_sine_loop;
