// Xcos blocks on the emulated FTDI adapters: named by a USB identity, and
// the adapter unplugged (QMP device_del) while an Xcos diagram queries
// it in real time: the query block's error names the device that was
// removed, the simulation ends, Scilab goes on, and the port was released:
// plugged again, the adapter opens and answers.
exec(getenv("PORTAVO_DRIVERS_DIR") + "/drivers_lib.sce", -1);
getd(getenv("PORTAVO_DRIVERS_DIR") + "/../../toolbox/macros");
loadXcosLibs();
loadScicos();
p = adapter(1);

// A block names the adapter by its USB identity: the far end echoes, so the
// query "2.5" comes back as its answer, 2.5. An identity that matches no
// adapter is a clear error at the start.
by_usb = list(portavo_xcos_clock(0.1, 0), ..
              portavo_xcos_block("PORTAVO_QUERY", ["usb://0403:6001/TESTSER2"; "115200"; "8N1"; "LF"; "2.5"; "1"; "5"; "0"]), ..
              portavo_xcos_block("TOWS_c", ["1000"; "tows_usb"; "0"]), portavo_xcos_clock(0.1, 0));
Info = scicos_simulate(portavo_xcos_diagram(by_usb, [1 1 2 1 5; 2 1 3 1 1; 4 1 3 1 5], 0.35), list(), "nw");
assert_checkequal(tows_usb.values, [2.5; 2.5; 2.5; 2.5]);
by_usb(2) = portavo_xcos_block("PORTAVO_QUERY", ["usb://0403:6001/NOSUCH"; "115200"; "8N1"; "LF"; "2.5"; "1"; "5"; "0"]);
message = "";
try
    scicos_simulate(portavo_xcos_diagram(by_usb, [1 1 2 1 5; 2 1 3 1 1; 4 1 3 1 5], 0.35), list(), "nw");
catch
    message = strcat(lasterror(), " ");
end
assert_checktrue(strindex(message, "PORTAVO_QUERY block on usb://0403:6001/NOSUCH: Serial port usb://0403:6001/NOSUCH does not exist.") <> []);

// The far end echoes: the query "1.5" comes back as its answer, 1.5.
blocks = list(portavo_xcos_clock(0.1, 0), ..
              portavo_xcos_block("PORTAVO_QUERY", [p; "115200"; "8N1"; "LF"; "1.5"; "1"; "2"; "0"]), ..
              portavo_xcos_block("TOWS_c", ["1000"; "tows_answers"; "0"]), portavo_xcos_clock(0.1, 0));
scs_m = portavo_xcos_diagram(blocks, [1 1 2 1 5; 2 1 3 1 1; 4 1 3 1 5], 600);
scs_m.props.tol(5) = 1;  // real time: 10 queries a second until the adapter goes
ask_host("later 2 unplug usbser1");
message = "";
try
    scicos_simulate(scs_m, list(), "nw");
catch
    message = strcat(lasterror(), " ");
end
mprintf("the simulation ended with: %s\n", message);
assert_checktrue(strindex(message, "PORTAVO_QUERY block on " + p + ": Error ") <> []);
assert_checktrue(strindex(message, "the device " + p + " was removed") <> []);
ask_host("gone usbser1");
assert_checkequal(ask_host("plug usbser1"), p);
h = open_serial(0, p, 115200);
config_serial(h, "linetimeout", 60);
assert_checkequal(query_serial(h, "back"), "back");
close_serial(h);
