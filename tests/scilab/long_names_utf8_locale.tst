// Long port names in a UTF-8 locale: the shortened name never cuts a
// character in two (at most 96 bytes of each end, whole characters only).

// 17 one-byte characters and 39 two-byte ones fill 95 bytes of the start;
// the end is 48 two-byte characters.
p = "/no-such-folder/x" + strcat(repmat("é", 1, 3000));
expected = part(p, 1:56) + "..." + strcat(repmat("é", 1, 48));
c = console_start();
check_error("hx = open_serial(0, p, 9600)", "Unknown Error.", 999);
assert_checkequal(console_stop(c), "Cannot open " + expected + ": File name too long.");
