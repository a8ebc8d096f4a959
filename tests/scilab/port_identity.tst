// list_serial("all") and ports named by their USB identity (usb://...), in
// real Scilab on this machine: whatever ports it has, a pseudo-terminal is
// never listed, a row says what the two-output form says, and a usb:// name
// that matches no port opens nothing and says what is present. (Opens that
// match, and replugged adapters, are in tests/drivers/usb_identity.tst.)
sim = sim_start("--mode meter");
ports = list_serial("all");
[paths, descriptions] = list_serial();
fields = ["path", "description", "kind", "vid", "pid", "serial_number", "manufacturer", "product", ..
          "interface", "location", "by_id", "driver"];
assert_checkequal(size(ports, "*"), size(paths, "*"));
usb_present = [];
for k = 1:size(ports, "*")
    port = ports(k);
    assert_checkequal(fieldnames(port)', fields);
    assert_checkequal(port.path, paths(k));
    assert_checkequal(port.description, descriptions(k));
    assert_checkfalse(or(port.path == [sim.link, unix_g("readlink -f " + sim.link)]));
    assert_checkfalse(part(port.path, 1:9) == "/dev/pts/");
    // Numbers where the port is on USB, [] elsewhere.
    usb = port.kind == "usb";
    assert_checkequal([isempty(port.vid), isempty(port.pid)], [~usb, ~usb]);
    if usb then
        identity = msprintf("%04x:%04x", port.vid, port.pid);
        if port.serial_number <> "" then identity = identity + "/" + port.serial_number; end
        usb_present = [usb_present; identity + " at " + port.path];
    end
end
assert_checkequal(typeof(ports), "st");
assert_checkequal(list_serial("ALL"), ports);

// A name that matches nothing: the USB ports present, and the error.
if isempty(usb_present) then
    present = "Present: no USB serial ports.";
elseif size(usb_present, "*") == 1 then
    present = "Present: " + usb_present + ".";
else
    present = "Present: " + strcat(usb_present(1:$-1), ", ") + " and " + usb_present($) + ".";
end
for name = ["usb://0000:0000", "usb://0000:0000/NO-SUCH-BOARD", "usb://NO-SUCH-BOARD-0000"]
    id = console_start();
    check_error("h = open_serial(1, name, 9600)", "Serial port " + name + " does not exist.", 999);
    assert_checkequal(console_stop(id), present);
end
// Names of another form are refused as a network name of another form is.
for name = ["usb://", "usb://0403:", "usb://0403:6001/", "usb://12345:6001", "usb://0403:xyz", ..
            "usb://A/B", "usb://0403:6001//", "usb://0403:6001/A/B"]
    id = console_start();
    check_error("h = open_serial(1, name, 9600)", "Unknown Error.", 999);
    assert_checkequal(console_stop(id), "Cannot open " + name + ": a USB port is named usb://VID:PID, " + ..
                      "usb://VID:PID/SERIAL or usb://SERIAL, with VID and PID in hexadecimal.");
end
// Control characters in a name are shown escaped: a message stays one line
// and cannot drive the terminal.
esc = ascii(27);
for named = list(list("/dev/no" + ascii(10) + "such", "/dev/no\nsuch"), ..
                 list("usb://NO" + esc + "[31mBOARD", "usb://NO\x1b[31mBOARD"), ..
                 list("usb://0000:0000/A" + ascii(13) + ascii(9) + "B", "usb://0000:0000/A\r\tB"))
    id = console_start();
    check_error("h = open_serial(1, named(1), 9600)", "Serial port " + named(2) + " does not exist.", 999);
    shown = console_stop(id);
    if part(named(1), 1:6) == "usb://" then assert_checkequal(shown, present); end
end
id = console_start();
check_error("h = open_serial(1, ""usb://A/B"" + esc + ""[2J"", 9600)", "Unknown Error.", 999);
assert_checkequal(console_stop(id), "Cannot open usb://A/B\x1b[2J: a USB port is named usb://VID:PID, " + ..
                  "usb://VID:PID/SERIAL or usb://SERIAL, with VID and PID in hexadecimal.");
id = console_start();
check_error("h = open_serial(1, TMPDIR + ""/a"" + ascii(10) + ""b"", 9600)", "Serial port " + TMPDIR + "/a\nb does not exist.", 999);
console_stop(id);

// The simulated instrument opens by its path in the same slot.
h = open_serial(1, sim.link, 9600);
assert_checkequal(query_serial(h, "*IDN?"), "PORTAVO,SIM-DMM,0001,1.0");
close_serial(h);
sim_stop(sim);

// Any other input is refused by what is expected.
for other = ["list_serial(""some"")", "list_serial([""all"", ""all""])"]
    check_error(other, "Wrong value for input argument #1: ""all"" expected.", 999);
end
check_error("list_serial(""all"", ""all"")", "Wrong number of input argument(s): 0 or 1 expected.", 77);
check_error("[a, b] = list_serial(""all"")", "Wrong number of output arguments: 1 expected.", 77);
