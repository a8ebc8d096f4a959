// Host names that cannot be found, looked up in a network of the test's own
// with loopback only (run_in_private_network.sh): no query leaves the
// machine. The open fails with the name and the resolver's reason, whose
// words depend on the system ("Name or service not known", "Temporary
// failure in name resolution", ...): only the failure and its form count.

// Loopback only: nothing but 127.0.0.1 and ::1 is reachable here.
[out, status] = unix_g("ip -o link show up | grep -cv "": lo:""");
assert_checkequal(stripblanks(out(1)), "0");

for name = ["rfc2217://portavo-no-such-host.invalid:3000", "tcp://portavo-no-such-host.invalid:80", ..
            "tcp://instrument.example:4000"]
    id = console_start();
    check_error("h = open_serial(0, """ + name + """, 9600)", "Unknown Error.", 999);
    shown = console_stop(id);
    host = strtok(strsubst(strsubst(name, "rfc2217://", ""), "tcp://", ""), ":");
    prefix = "Cannot open " + name + ": host " + host + " not found (";
    assert_checkequal(part(shown($), 1:length(prefix)), prefix);
    assert_checkequal(part(shown($), length(shown($)) - 1 : length(shown($))), ").");
    assert_checktrue(length(shown($)) > length(prefix) + 2);  // the resolver's reason, whatever its words
end
