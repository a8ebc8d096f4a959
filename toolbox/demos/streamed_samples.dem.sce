// Streams 512 samples of an 8-bit converter and plots them: the simulated
// instrument's "BULK 512" sends a sawtooth, read here in blocks of 64 as
// they come. The device is $PORTAVO_DEVICE, or the simulated one that
// portavo_sim starts. Without graphics (scilab-cli), the demo prints what it
// would plot.

function demo_streamed_samples()
    port = getenv("PORTAVO_DEVICE", "");
    started = port == "";
    if started then
        port = portavo_sim("meter");
    end

    h = open_serial(0, port, 115200);
    write_serial(h, "BULK 512" + ascii(10), 9);
    samples = [];
    while size(samples, "*") < 512
        [block, n] = read_serial(h, 64);
        if n == 0 then
            break;  // the stream stopped
        end
        samples = [samples, block(1:n)];
    end
    close_serial(h);
    if started then
        portavo_sim("stop");
    end

    volts = samples * 5 / 255;  // 0 to 255 is 0 to 5 V
    mprintf("%d samples, from %.3f V to %.3f V, mean %.3f V\n", size(volts, "*"), ..
            min(volts), max(volts), mean(volts));
    if or(getscilabmode() == ["STD", "NW"]) then
        f = scf();
        plot(0:size(volts, "*") - 1, volts);
        xtitle("Streamed samples", "sample", "V");
    end
endfunction

demo_streamed_samples();
clear demo_streamed_samples;
