// A Modbus RTU exchange, in bytes that no text carries (zeros, bytes above
// 127): reads three holding registers of a temperature controller, with the
// frames' CRC-16 made and checked in Scilab. The controller is
// $PORTAVO_DEVICE, or one that portavo_sim plays: it answers every request
// with the same response frame.

function demo_modbus_exchange()
    // CRC-16/MODBUS, appended low byte first.
    function frame = with_crc(bytes)
        crc = 65535;
        for b = bytes
            crc = bitxor(crc, b);
            for k = 1:8
                if modulo(crc, 2) == 1 then
                    crc = bitxor(floor(crc / 2), 40961);
                else
                    crc = floor(crc / 2);
                end
            end
        end
        frame = [bytes, modulo(crc, 256), floor(crc / 256)];
    endfunction

    unit = 17;
    // Function 3, read holding registers: 3 registers from address 107.
    request = with_crc([unit, 3, 0, 107, 0, 3]);
    // Setpoint 25.0 C, measured 23.1 C, heater output 40 %.
    response = with_crc([unit, 3, 6, 0, 250, 0, 231, 0, 40]);

    port = getenv("PORTAVO_DEVICE", "");
    started = port == "";
    if started then
        port = portavo_sim("send", response);
    end

    h = open_serial(0, port, 19200);
    mprintf("Request:  %s\n", strcat(msprintf("%02X\n", request(:)), " "));
    write_serial(h, request, size(request, "*"));
    [answer, n] = read_serial(h, 11);
    mprintf("Response: %s\n", strcat(msprintf("%02X\n", answer(1:n)(:)), " "));
    close_serial(h);
    if started then
        portavo_sim("stop");
    end

    if n < 5 | or(with_crc(answer(1:n-2)) <> answer(1:n)) then
        error("The response is incomplete or its CRC is wrong.");
    end
    registers = answer(4:2:n-2) * 256 + answer(5:2:n-2);
    mprintf("Setpoint %.1f C, measured %.1f C, heater output %d %%\n", ..
            registers(1) / 10, registers(2) / 10, registers(3));
endfunction

demo_modbus_exchange();
clear demo_modbus_exchange;
