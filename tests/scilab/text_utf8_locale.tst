// In a UTF-8 locale, text is sent as its UTF-8 bytes, then the terminating zero.
sim = sim_start("--mode echo");
h = open_serial(0, sim.link, 9600);
write_serial(h, "é€", 6);
assert_checkequal(read_serial(h, 6), [195, 169, 226, 130, 172, 0]);
// A character whose bytes do not all fit within the count is not sent in
// part: zeros stand in its place, so exactly `count` bytes still go out.
write_serial(h, "é€", 3);
assert_checkequal(read_serial(h, 4), [195, 169, 0, 0]);
close_serial(h);
sim_stop(sim);
