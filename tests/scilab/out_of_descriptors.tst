// Out of descriptors, in real Scilab: a session of its own
// (out_of_descriptors_session.sce) lowers its limit of open files, opens
// files until none more can be, and then opens a pseudo-terminal, lists the
// ports and opens a usb:// name with 0, 1, 2, ... descriptors left. Each step
// that the system fails names the system's reason ("Too many open files"):
// never "Not a serial device" (the check that reads /proc taken as the
// answer), no shorter list of ports, no usb:// name said to match nothing.
sims = list(sim_start("--mode meter"), sim_start("--mode meter"), sim_start("--mode meter"));
links = [sims(1).link, sims(2).link, sims(3).link];
session = TMPDIR + "/descriptors.sce";
mputl(["links = [""" + strcat(links, """, """) + """];";
       "exec(""" + getenv("PORTAVO_TESTS_DIR") + "/out_of_descriptors_session.sce"", -1);"], session);
out = unix_g("timeout 120 scilab-cli -nb -nouserstartup -f " + session + " 2>&1; echo ended $?");
assert_checkequal(out($), "ended 0");

// What a usb:// name that matches nothing prints, as port_identity.tst has it.
all_ports = list_serial("all");
usb_present = [];
for k = 1:size(all_ports, "*")
    if all_ports(k).kind == "usb" then
        identity = msprintf("%04x:%04x", all_ports(k).vid, all_ports(k).pid);
        if all_ports(k).serial_number <> "" then identity = identity + "/" + all_ports(k).serial_number; end
        usb_present = [usb_present; identity + " at " + all_ports(k).path];
    end
end
if isempty(usb_present) then
    present = "Present: no USB serial ports.";
elseif size(usb_present, "*") == 1 then
    present = "Present: " + usb_present + ".";
else
    present = "Present: " + strcat(usb_present(1:$-1), ", ") + " and " + usb_present($) + ".";
end

// Each step: done, with what it prints when done, or refused with the
// system's reason.
emfile = "Too many open files";
steps = out(grep(out, "/^== \d+ \w+$/", "r"));
assert_checkequal(size(steps, "*"), 7 * 4);
from = find(out == steps(1));
to = grep(out, "/^answers /", "r");
seen = out(from:to - 1);
seen(seen == "") = [];
expected = [];
results = [];
for k = 1:size(steps, "*")
    at = find(seen == steps(k));
    result = seen(at($));
    for line = seen(at(1):$)'
        if part(line, 1:3) == "-> " then result = part(line, 4:length(line)); break; end
    end
    [count, spare, what] = msscanf(steps(k), "== %d %s");
    results(k) = result;
    expected = [expected; steps(k)];
    select what
    case "open" then
        if result == "done" then
            expected = [expected; "Serial port " + links(3) + " opened SUCCESSFULLY."; "Serial port closed SUCCESSFULLY."];
        else
            assert_checkequal(result, "Unknown Error.");
            expected = [expected; "Cannot open " + links(3) + ": " + emfile + "."];
        end
    case "usb" then
        if result == "Unknown Error." then
            expected = [expected; "Cannot open usb://NO-SUCH-BOARD-0000: " + emfile + "."];
        else
            assert_checkequal(result, "Serial port usb://NO-SUCH-BOARD-0000 does not exist.");
            expected = [expected; present];
        end
    else
        if result <> "done" then assert_checkequal(result, "Error listing serial ports: " + emfile + "."); end
    end
    expected = [expected; "-> " + result];
end
assert_checkequal(seen, expected);
// With no descriptor left every step fails for that reason; with ten left,
// every one is done.
assert_checkequal(results(1:4)', ["Unknown Error.", "Error listing serial ports: " + emfile + ".", ..
                                  "Error listing serial ports: " + emfile + ".", "Unknown Error."]);
assert_checkequal(results($-3:$)', ["done", "done", "done", "Serial port usb://NO-SUCH-BOARD-0000 does not exist."]);
assert_checkequal(out(grep(out, "/^answers /", "r")), "answers PORTAVO,SIM-DMM,0001,1.0 PORTAVO,SIM-DMM,0001,1.0");
for k = 1:3
    sim_stop(sims(k));
end
