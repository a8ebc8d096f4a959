// Modbus RTU, read holding registers: asks a temperature transmitter for its
// registers 0 to 6 and decodes them with unpack_serial: a float32 sent high
// word first (byte order ABCD) and the same value low word first (CDAB), a
// uint16 and a uint32. checksum_serial makes the CRC-16 of the request and
// checks the response's. The transmitter is $PORTAVO_DEVICE, or the one
// that portavo_sim("modbus") plays.

function demo_modbus_registers()
    // A frame with its CRC-16/MODBUS appended, low byte first.
    function frame = with_crc(bytes)
        frame = [bytes, pack_serial(checksum_serial(bytes, "crc16/modbus"), "uint16le")];
    endfunction

    unit = 17;
    count = 7;
    // Function 3, read holding registers: address and count, high byte first.
    request = with_crc([unit, 3, pack_serial([0, count], "uint16be")]);

    port = getenv("PORTAVO_DEVICE", "");
    started = port == "";
    if started then
        port = portavo_sim("modbus");
    end
    h = open_serial(0, port, 19200);
    mprintf("Request:  %s\n", strcat(msprintf("%02X\n", request(:)), " "));
    write_serial(h, request, size(request, "*"));
    [answer, n] = read_serial(h, 5 + 2 * count);
    mprintf("Response: %s\n", strcat(msprintf("%02X\n", answer(1:n)(:)), " "));
    close_serial(h);
    if started then
        portavo_sim("stop");
    end

    if n < 5 then
        error(msprintf("The response is incomplete: %d bytes.", n));
    end
    if checksum_serial(answer(1:n-2), "crc16/modbus") <> double(unpack_serial(answer(n-1:n), "uint16le")) then
        error("The CRC of the response is wrong.");
    end
    if answer(2) <> 3 | answer(3) <> 2 * count | n <> 5 + 2 * count then
        error(msprintf("The device answered function %d with exception %d.", answer(2), answer(3)));
    end
    data = answer(4:n-2);
    high_first = unpack_serial(data(1:4), "float32:abcd");
    low_first = unpack_serial(data(5:8), "float32:cdab");
    setpoint = unpack_serial(data(9:10), "uint16be");
    hours = unpack_serial(data(11:14), "uint32be");
    mprintf("Temperature %.2f C (ABCD), %.2f C (CDAB), setpoint %.1f C, %d hours run\n", ..
            high_first, low_first, double(setpoint) / 10, double(hours));
endfunction

demo_modbus_registers();
clear demo_modbus_registers;
