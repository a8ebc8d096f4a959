// In the C locale, text beyond ASCII has no bytes: it is refused, nothing is sent.
sim = sim_start("--mode echo");
h = open_serial(0, sim.link, 9600);
check_error("write_serial(h, ""caf"" + ""é"", 5)", ..
    "Wrong value for input argument #2: Text cannot be converted to bytes in the current locale.", 999);
[data, n] = read_serial(h, 8);
assert_checkequal(n, 0);
write_serial(h, "plain", 5);
wait_for_bytes(h, 5);
assert_checkequal(read_serial(h, 5), ascii("plain"));
// A port named with such text is refused the same way, before anything is opened.
check_error("h2 = open_serial(1, ""/dev/tty"" + ""é"", 9600)", ..
    "Wrong value for input argument #2: Text cannot be converted to bytes in the current locale.", 999);
close_serial(h);
sim_stop(sim);
