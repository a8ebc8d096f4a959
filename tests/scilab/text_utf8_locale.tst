// In a UTF-8 locale, text is sent as its UTF-8 bytes, then the terminating zero.
sim = sim_start("--mode echo");
h = open_serial(0, sim.link, 9600);
write_serial(h, "é€", 6);
wait_for_bytes(h, 6);
assert_checkequal(read_serial(h, 6), [195, 169, 226, 130, 172, 0]);
// A character whose bytes do not all fit within the count is not sent in
// part: zeros stand in its place, so exactly `count` bytes still go out.
write_serial(h, "é€", 3);
wait_for_bytes(h, 3);
assert_checkequal(read_serial(h, 4), [195, 169, 0, 0]);

// A line time that ends between the bytes of one character: the two-output
// form gives the characters that came whole, incomplete, and the bytes of
// the unfinished one wait for the next read, which finishes it.
config_serial(h, "linetimeout", 0.3);
cuts = list( ..
    list([97 98 99 195], [169 100 10], "abc", "éd"), ..   // é cut after its first byte
    list([226 130], [172 10], "", "€"), ..                 // € after two of its three
    list([226], [130 172 120 10], "", "€x"));
for k = 1:size(cuts)
    cut = cuts(k);
    write_serial(h, cut(1), size(cut(1), "*"));
    wait_for_bytes(h, size(cut(1), "*"));
    [l, c] = readline_serial(h);
    assert_checkequal(list(l, c), list(cut(3), %f));
    [s, left] = status_serial(h);
    write_serial(h, cut(2), size(cut(2), "*"));
    wait_for_bytes(h, left + size(cut(2), "*"));
    [l, c] = readline_serial(h);
    assert_checkequal(list(l, c), list(cut(4), %t));
end
// The one-output form still fails on the timeout with every byte kept, and
// the bytes left of a cut character wait for read_serial too.
write_serial(h, [120 226], 2);
wait_for_bytes(h, 2);
check_error("l = readline_serial(h)", "Timeout reading from serial port: no terminator within 0.3 s.", 999);
[l, c] = readline_serial(h);
assert_checkequal(list(l, c), list("x", %f));
assert_checkequal(read_serial(h, 1), 226);
close_serial(h);
sim_stop(sim);
