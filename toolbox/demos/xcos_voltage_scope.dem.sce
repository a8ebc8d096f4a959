// An Xcos diagram that reads a bench multimeter's voltage 10 times a
// second for 5 s, in real time, and plots it on a scope: a clock activates
// the portavo query block (MEAS:VOLT?), whose output goes to the scope and
// to the variable volts. The meter is $PORTAVO_DEVICE, or the simulated one
// that portavo_sim starts. The diagram is made by the script (no palette
// needed); the desktop Scilab also opens it in Xcos's editor.

function demo_xcos_voltage_scope()
    loadXcosLibs();
    loadScicos();
    port = getenv("PORTAVO_DEVICE", "");
    started = port == "";
    if started then
        port = portavo_sim("meter");
    end

    blocks = list(portavo_xcos_clock(0.1, 0), ..
                  portavo_xcos_block("PORTAVO_QUERY", [port; "9600"; "8N1"; "LF"; "MEAS:VOLT?"; "1"; "2"; "0"]), ..
                  portavo_xcos_block("CSCOPE", ["1 3 5 7 9 11 13 15"; "-1"; "[]"; "[600;400]"; "1.18"; "1.22"; "5"; "100"; "0"; "Voltage (V)"]), ..
                  portavo_xcos_block("TOWS_c", ["100"; "volts"; "0"]), ..
                  portavo_xcos_clock(0.1, 0), portavo_xcos_clock(0.1, 0));
    links = [1 1 2 1 5; 2 1 3 1 1; 5 1 3 1 5; 6 1 4 1 5];
    // One output feeds the scope and the record: a split of the link.
    blocks($ + 1) = portavo_xcos_block("SPLIT_f", []);
    links = [1 1 2 1 5; 2 1 7 1 1; 7 1 3 1 1; 7 2 4 1 1; 5 1 3 1 5; 6 1 4 1 5];
    scs_m = portavo_xcos_diagram(blocks, links, 4.95);
    scs_m.props.tol(5) = 1;  // real-time scaling: 5 s of simulated time take 5 s
    scs_m.props.title = "portavo: voltage at 10 Hz";

    if getscilabmode() == "STD" then
        portavo_xcos_open(scs_m);
        scicos_simulate(scs_m, list());
    elseif getscilabmode() == "NW" then
        scicos_simulate(scs_m, list());
    else
        scicos_simulate(scs_m, list(), "nw");  // no graphics: the scope is left out
    end
    mprintf("%d readings in 5 s: mean %.6f V, spread %.6f V\n", size(volts.values, "*"), mean(volts.values), ..
            max(volts.values) - min(volts.values));
    if started then
        portavo_sim("stop");
    end
endfunction

demo_xcos_voltage_scope();
clear demo_xcos_voltage_scope;
