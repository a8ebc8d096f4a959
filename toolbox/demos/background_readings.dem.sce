// A board prints a reading a line (115200 baud, no flow control) while the
// script computes for seconds without a call to the port; afterwards every
// reading is read at once. portavo receives in the background from the open
// to the close, so none is lost: without it, a line keeps only the few
// kilobytes its driver buffers. The device is $PORTAVO_DEVICE (a board that
// starts printing NMEA-style lines $XXXXX,number,value*HH when it gets a
// byte), or the simulated one that portavo_sim starts. Without graphics
// (scilab-cli), the demo prints what it would plot.

function demo_background_readings()
    port = getenv("PORTAVO_DEVICE", "");
    started = port == "";
    if started then
        port = portavo_sim("stream", 11520, 1200);  // 1200 lines of 26 bytes: 2.7 s at 115200 baud
    end

    h = open_serial(0, port, 115200);
    config_serial(h, "terminator", "CR/LF", "linetimeout", 0.5);
    write_serial(h, "start" + ascii(10), 6);

    // 3 s of work that never looks at the port.
    tic();
    products = 0;
    while toc() < 3
        a = rand(60, 60);
        a = a * a';
        products = products + 1;
    end
    [status, waiting] = status_serial(h);
    mprintf("computed for 3 s (%d matrix products); %d bytes arrived meanwhile\n", products, waiting);

    // Then every line that came: its number and its value.
    numbers = [];
    values = [];
    while %t
        [line, complete] = readline_serial(h);
        if ~complete then
            break;  // nothing more within the line timeout
        end
        fields = tokens(line, [",", "*"]);  // "$PVSIM", number, value, checksum
        numbers($ + 1) = strtod(fields(2));
        values($ + 1) = strtod(fields(3));
    end
    close_serial(h);
    if started then
        portavo_sim("stop");
    end

    count = size(numbers, "*");
    none_missing = count > 0 & and(numbers(:)' == (numbers(1):numbers(1) + count - 1));
    mprintf("%d readings, numbered %d to %d, none missing: %s; from %.3f to %.3f, mean %.3f\n", count, ..
            min(numbers), max(numbers), string(none_missing), min(values), max(values), mean(values));
    if or(getscilabmode() == ["STD", "NW"]) then
        f = scf();
        plot(numbers, values);
        xtitle("Readings received while the script computed", "reading", "value");
    end
endfunction

demo_background_readings();
clear demo_background_readings;
