// The session of out_of_descriptors.tst that runs out of descriptors: its
// limit of open files lowered, files opened until none more can be, and then
// each step tried with 0, 1, 2, ... descriptors left. Everything it and the
// commands say goes to standard output, which needs no descriptor of its
// own (Scilab's diary opens its file at every line). Set before: `links`,
// the three simulated instruments' links.
exec(getenv("PORTAVO_BUILD_DIR") + "/loader.sce", -1);
h0 = open_serial(0, links(1), 9600);
h1 = open_serial(1, links(2), 9600);
[all_paths, all_descriptions] = list_serial();
all_ports = list_serial("all");
pid = string(getpid());
fds = strtod(unix_g("ls /proc/" + pid + "/fd"));
[out, status] = unix_g("prlimit --pid " + pid + " --nofile=" + string(max(fds) + 40) + ":");
if status <> 0 then mprintf("prlimit failed: %s\n", strcat(out, " ")); exit(1); end
filler = TMPDIR + "/filler";
mputl("", filler);

// Opens files until the system refuses one, then closes `spare` of them
// (Scilab warns of a file opened twice, unless warnings are off).
function held = fill_but(spare)
    held = [];
    warning("off");
    for k = 1:1000
        [fd, err] = mopen(filler, "rb");
        if err <> 0 then break; end
        held($+1) = fd;
    end
    warning("on");
    for k = 1:spare
        mclose(held($));
        held($) = [];
    end
endfunction

function tried(spare, what, instr, check)
    mprintf("== %d %s\n", spare, what);
    if execstr(instr, "errcatch") == 0 then
        execstr(check);
        mprintf("-> done\n");
    else
        mprintf("-> %s\n", lasterror());
    end
endfunction

for spare = [0, 1, 2, 3, 4, 6, 10]
    held = fill_but(spare);
    tried(spare, "open", "h2 = open_serial(2, links(3), 9600);", "close_serial(h2);");
    tried(spare, "list", "[paths, descriptions] = list_serial();", ..
          "if ~and(paths == all_paths) | ~and(descriptions == all_descriptions) then mprintf(""another list\n""); end");
    tried(spare, "all", "ports = list_serial(""all"");", "if ~isequal(ports, all_ports) then mprintf(""another list\n""); end");
    tried(spare, "usb", "h3 = open_serial(3, ""usb://NO-SUCH-BOARD-0000"", 9600);", "close_serial(h3);");
    for fd = held'
        mclose(fd);
    end
end
mdelete(filler);
// The ports opened before still work.
mprintf("answers %s %s\n", query_serial(h0, "*IDN?"), query_serial(h1, "*IDN?"));
close_serial(h0);
close_serial(h1);
mprintf("== end\n");
exit(0);
